// Where the library puts password hashes and shared secrets: a root caller
// writes them only into a directory and a file that nobody but root can
// change. Another user who made the directory, or planted the file before
// the appliance did, would otherwise receive every secret written there (a
// replacement keeps the old file's owner and mode).
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "auth/auth_internal.h"
#include "quorlan/log.h"

namespace quorlan::auth {
namespace {

bool root_only(const struct stat& st) noexcept {
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool refuse(std::string_view dir_path, const char* name, const char* what) noexcept {
  std::string path(dir_path);
  if (name) path.append(path.ends_with('/') ? "" : "/").append(name);
  nsyslog(LOG_ERR, "refused to write %s: %s", path.c_str(), what);
  errno = EPERM;
  return false;
}

}  // namespace

bool trusted_place(const base::LockedDir& dir, std::string_view dir_path, const char* name,
                   const struct stat* file) noexcept {
  if (::geteuid() != 0) return true;
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0) return false;
  if (!root_only(st))
    return refuse(dir_path, nullptr, "the directory is not root's or others may write to it");
  if (file && !root_only(*file))
    return refuse(dir_path, name, "the file is not root's or others may write to it");
  return true;
}

}  // namespace quorlan::auth
