// addSysUser: the local account of a user a RADIUS server accepted.
#include "auth/radius_internal.h"
#include "quorlan/auth.h"

extern "C" int addSysUser(const char* name, const char* password, const char* group_code,
                          const char* shell_code) noexcept {
  if (!name || !*name || !password || !shell_code) return -1;
  // An account that exists already is refused by add_user: then only the
  // password is set anew. "root" is refused by both.
  add_user(name, password, group_code, shell_code);
  update_pwd(name, password);
  return 0;
}
