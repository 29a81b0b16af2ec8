// add_user: a new local account with the appliance's defaults, appended to
// the working password and shadow files, both or neither (each replaced
// atomically, under the one lock of the account directory).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "auth/auth_internal.h"
#include "base/atomic_file.h"
#include "base/c_edge.h"
#include "quorlan/auth.h"
#include "quorlan/log.h"

namespace quorlan::auth {
namespace {

constexpr char kAdminGroup[] = "admin";
constexpr char kUserGroup[] = "user";
constexpr char kShellSh[] = "/bin/sh";
constexpr char kShellConfig[] = "/usr/sbin/quorlanconfig";
constexpr char kShellPortMenu[] = "/usr/sbin/portmenu";
constexpr long kMaxAge = 99999;
constexpr long kWarnDays = 7;
// A shadow file made by the first account: private to its owner.
constexpr mode_t kNewShadowMode = 0600;

bool is(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

const char* shell_for(bool admin, const char* shell_code) {
  if (admin && is(shell_code, "0")) return kShellSh;
  if (admin && is(shell_code, "1")) return kShellConfig;
  return kShellPortMenu;
}

// The password line as the C library's password-entry writer makes it.
bool passwd_line(const struct passwd& entry, std::string& line) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = ::open_memstream(&buf, &size);
  if (!out) return false;
  bool ok = ::putpwent(&entry, out) == 0;
  ok = (::fclose(out) == 0) && ok;
  if (ok) line.assign(buf, size);
  std::free(buf);
  return ok;
}

bool shadow_line(const char* name, std::string& line) {
  char buf[kMaxNameLength + 96];
  const long today = static_cast<long>(::time(nullptr) / 86400);
  const int n = std::snprintf(buf, sizeof buf, "%s:!:%ld:%ld:%ld:%ld:::\n", name, today, 0L,
                              kMaxAge, kWarnDays);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  line.assign(buf, static_cast<size_t>(n));
  return true;
}

// One account file as add_user found it, and the line it is to gain.
struct Edit {
  const char* name = nullptr;
  AccountFile file;
  bool existed = false;
  std::string_view text;
  std::string line;  // empty: the file has the account's line already

  // `text` with `line` added at its end; a last line without its line feed
  // gets one first, so it does not swallow the new line.
  bool write(const base::LockedDir& dir, mode_t new_mode) const {
    const bool needs_lf = !text.empty() && text.back() != '\n';
    const std::string_view pieces[] = {text, needs_lf ? "\n" : "", line};
    base::ReplaceOptions options;
    options.new_mode = new_mode;
    return base::replace_at(dir, name, pieces, existed ? &file.status() : nullptr, options);
  }
  // Puts the text back as it was found (a shadow file that was not there
  // goes again).
  void undo(const base::LockedDir& dir) const {
    const int saved = errno;
    const bool undone = existed ? base::replace_at(dir, name, text, &file.status())
                                : ::unlinkat(dir.fd(), name, 0) == 0;
    if (!undone)
      nsyslog(LOG_ERR, "add_user: %s/%s keeps a line the account did not get in the other file: %m",
              kAccountDir, name);
    errno = saved;
  }
};

// Opens and reads one account file of the locked directory; a missing file
// is an empty one when `may_be_missing`.
bool load(const base::LockedDir& dir, Edit& edit, bool may_be_missing) {
  edit.existed = edit.file.open(dir, edit.name, true);
  if (!edit.existed && !(may_be_missing && errno == ENOENT)) return false;
  if (edit.existed && !edit.file.read(edit.text)) return false;
  return trusted_place(dir, kAccountDir, edit.name, edit.existed ? &edit.file.status() : nullptr);
}

int add_user_impl(const char* name, const char* group_code, const char* shell_code) {
  if (!valid_account_name(name)) return 1;
  const bool admin = is(group_code, "0");
  struct group* gr = ::getgrnam(admin ? kAdminGroup : kUserGroup);
  if (!gr) return 1;
  const gid_t gid = gr->gr_gid;

  // Both files stay locked from the existence test to the last replacement,
  // so two processes cannot both add the same name or id.
  base::LockedDir dir;
  Edit passwd, shadow;
  passwd.name = kPasswdName;
  shadow.name = kShadowName;
  if (!dir.lock(kAccountDir) || !passwd.file.open(dir, kPasswdName, true)) {
    if (errno != ENOENT) std::fputs("Cannot open passwd file \n", stdout);
    return 1;
  }
  passwd.existed = true;
  if (!passwd.file.read(passwd.text) ||
      !trusted_place(dir, kAccountDir, kPasswdName, &passwd.file.status()) ||
      !load(dir, shadow, true))
    return 1;

  // A name in one file only (an older version's half account, a power cut
  // between the two replacements) gets the line it lacks.
  const bool in_passwd = find_account_line(passwd.text, name).has_value();
  const bool in_shadow = find_account_line(shadow.text, name).has_value();
  if (in_passwd && in_shadow) return 1;
  if (!in_passwd) {
    struct passwd entry {};
    entry.pw_name = const_cast<char*>(name);
    entry.pw_passwd = const_cast<char*>("x");
    entry.pw_uid = next_free_id(passwd.text);
    entry.pw_gid = gid;
    entry.pw_gecos = const_cast<char*>(kNewGecos);
    entry.pw_dir = const_cast<char*>(kNewHome);
    entry.pw_shell = const_cast<char*>(shell_for(admin, shell_code));
    if (!passwd_line(entry, passwd.line)) return 1;
  }
  if (!in_shadow && !shadow_line(name, shadow.line)) return 1;

  // The shadow line first: alone it opens no login. When the password line
  // cannot follow, the shadow file is put back, so both stay as they were.
  if (!shadow.line.empty() && !shadow.write(dir, kNewShadowMode)) return 1;
  if (!passwd.line.empty() && !passwd.write(dir, 0644)) {
    if (!shadow.line.empty()) shadow.undo(dir);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int add_user(const char* name, const char* password, const char* group_code,
                        const char* shell_code) noexcept {
  (void)password;  // add_user never sets a password: update_pwd does
  return quorlan::base::c_edge(
      1, [&] { return quorlan::auth::add_user_impl(name, group_code, shell_code); });
}
