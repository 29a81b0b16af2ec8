// addSysUser: the local account of a user a RADIUS server accepted. A
// server's word never reaches a system account: an Accept for "daemon" or
// "nobody" would otherwise give that account the password of the login.
#include <syslog.h>

#include "auth/auth_internal.h"
#include "auth/radius_internal.h"
#include "base/whole_file.h"
#include "quorlan/auth.h"
#include "quorlan/log.h"

namespace quorlan::auth {
namespace {

constexpr uid_t kFirstOrdinaryId = 1000;
constexpr uid_t kNobodyId = 65534;

// An account of the working password file that is not an ordinary user's:
// an id below 1000 or nobody's, unless add_user made it (it hands out ids
// from 500), and any line of the name that cannot be read as an entry.
bool system_account(const char* name) {
  base::WholeFile passwd;
  if (passwd.read(kPasswdFile) != base::ReadStatus::ok) return false;
  const auto line = find_account_line(passwd.text(), name);
  if (!line) return false;
  const auto entry = parse_passwd_line(line->text);
  if (!entry) return true;
  if (entry->uid == kNobodyId) return true;
  return entry->uid < kFirstOrdinaryId && !made_by_add_user(*entry);
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int addSysUser(const char* name, const char* password, const char* group_code,
                          const char* shell_code) noexcept {
  if (!name || !*name || !password || !shell_code) return -1;
  using namespace quorlan::auth;
  if (valid_account_name(name) && system_account(name)) {
    nsyslog(LOG_WARNING, "RADIUS login of %s accepted, but it is a system account: left unchanged",
            name);
    return 0;
  }
  // An account that exists already is refused by add_user: then only the
  // password is set anew. "root" is refused by both.
  add_user(name, password, group_code, shell_code);
  update_pwd(name, password);
  return 0;
}
