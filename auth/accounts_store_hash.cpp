// update_passwd: replaces an account's password field in the shadow file
// (or the password file when there is no shadow file), with a lock, a "-"
// backup and an atomic replacement.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "auth/auth_internal.h"
#include "base/atomic_file.h"
#include "base/c_edge.h"
#include "base/whole_file.h"
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

// The backup is private to root whatever the caller's file-creation mask.
constexpr mode_t kBackupMode = 0600;

// "<target>-": the old content with the old file's times.
bool write_backup(const base::LockedDir& dir, const char* target, std::string_view content,
                  const struct stat& st) {
  const std::string backup = std::string(target) + "-";
  struct stat backup_st {};
  const struct stat* old = base::old_file_at(dir, backup.c_str(), backup_st);
  if (!trusted_place(dir, kAccountDir, backup.c_str(), old)) return false;
  base::ReplaceOptions options;
  options.new_mode = kBackupMode;
  if (!base::replace_at(dir, backup.c_str(), content, old, options)) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(dir.fd(), backup.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int update_passwd_impl(const struct passwd* pw, const char* hash) {
  if (!pw || !valid_account_name(pw->pw_name) || !hash) return 1;
  // Only a hash is ever stored; a text that could add a field or a line is
  // not one.
  if (std::strpbrk(hash, ":\n\r")) return 1;

  // A password change never waits: while another writer holds either lock
  // it fails at once with the lock message.
  base::LockedDir dir;
  const bool locked = dir.lock(kAccountDir, base::LockedDir::Wait::no);
  struct stat probe {};
  const bool shadowed =
      locked ? ::fstatat(dir.fd(), kShadowName, &probe, 0) == 0 : ::stat(kShadowFile, &probe) == 0;
  const char* target = shadowed ? kShadowName : kPasswdName;
  const char* target_path = shadowed ? kShadowFile : kPasswdFile;
  AccountFile file;
  if (!locked || !file.open(dir, target, false)) {
    if (errno == EWOULDBLOCK || file.lock_refused())
      std::fprintf(stderr, "%s: %s\n", target_path, std::strerror(errno));
    return 1;
  }
  if (!trusted_place(dir, kAccountDir, target, &file.status())) return 1;
  std::string_view text;
  if (!file.read(text)) return 1;
  std::string updated(text);
  if (!replace_password_field(updated, pw->pw_name, hash)) return 1;
  if (!write_backup(dir, target, text, file.status())) return 1;
  return base::replace_at(dir, target, updated, &file.status()) ? 0 : 1;
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int update_passwd(const struct passwd* pw, const char* hash) noexcept {
  return quorlan::base::c_edge(1, [&] { return quorlan::auth::update_passwd_impl(pw, hash); });
}
