// del_user: removes an account's line from the working password and shadow
// files, both replaced atomically under the lock the password change takes.
#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "auth/auth_internal.h"
#include "base/c_edge.h"
#include "quorlan/auth.h"
#include "quorlan/log.h"

namespace quorlan::auth {
namespace {

// The line and its line feed go; every other byte stays. False, with errno
// set and a syslog line, when the file held the line and could not be
// rewritten without it.
bool remove_line(const base::LockedDir& dir, const char* file_name, const char* name) {
  AccountFile file;
  std::string_view text;
  if (!file.open(dir, file_name, true)) return errno == ENOENT;
  if (!trusted_place(dir, kAccountDir, file_name, &file.status())) return false;
  if (!file.read(text)) {
    nsyslog(LOG_ERR, "del_user: cannot read %s/%s: %m", kAccountDir, file_name);
    return false;
  }
  const auto line = find_account_line(text, name);
  if (!line) return true;
  const std::string_view pieces[] = {text.substr(0, line->start), text.substr(line->end)};
  if (base::replace_at(dir, file_name, pieces, &file.status())) return true;
  nsyslog(LOG_ERR, "del_user: %s stays in %s/%s: %m", name, kAccountDir, file_name);
  return false;
}

}  // namespace
}  // namespace quorlan::auth

// Always 0, as callers have always been told; errno is 0 when every line of
// the account went, and says why otherwise (with a syslog line).
extern "C" int del_user(const char* name) noexcept {
  using namespace quorlan::auth;
  if (!valid_account_name(name) || std::strcmp(name, "root") == 0) return 0;
  return quorlan::base::c_edge(0, [&] {
    quorlan::base::LockedDir dir;
    if (!dir.lock(kAccountDir)) {
      if (errno != ENOENT) nsyslog(LOG_ERR, "del_user: cannot lock %s: %m", kAccountDir);
      return 0;
    }
    if (remove_line(dir, kPasswdName, name) && remove_line(dir, kShadowName, name)) errno = 0;
    return 0;
  });
}
