// add_user: a new local account with the appliance's defaults, appended to
// the working password and shadow files (each replaced atomically).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

namespace quorlan::auth {
namespace {

constexpr uid_t kFirstUserId = 500;
constexpr uid_t kUserIdLimit = 65000;
constexpr char kAdminGroup[] = "admin";
constexpr char kUserGroup[] = "user";
constexpr char kGecos[] = "Linux User";
constexpr char kHome[] = "/tmp";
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

// The next free user id, or nullopt when `name` is already in the file.
// The file is read with the C library's own parser, as pam_unix reads it.
std::optional<uid_t> next_free_id(std::string_view text, const char* name) {
  uid_t candidate = kFirstUserId;
  if (text.empty()) return candidate;
  FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!in) return std::nullopt;
  bool exists = false;
  while (struct passwd* pw = ::fgetpwent(in)) {
    if (std::strcmp(pw->pw_name, name) == 0) {
      exists = true;
      break;
    }
    if (pw->pw_uid >= candidate && pw->pw_uid >= kFirstUserId && pw->pw_uid < kUserIdLimit)
      candidate = pw->pw_uid + 1;
  }
  ::fclose(in);
  if (exists) return std::nullopt;
  return candidate;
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

// `text` with `line` added at its end; a last line without its line feed
// gets one first, so it does not swallow the new line.
bool append(const base::LockedDir& dir, const char* file_name, std::string_view text,
            std::string_view line, const struct stat* old, mode_t new_mode) {
  const bool needs_lf = !text.empty() && text.back() != '\n';
  const std::string_view pieces[] = {text, needs_lf ? "\n" : "", line};
  base::ReplaceOptions options;
  options.new_mode = new_mode;
  return base::replace_at(dir, file_name, pieces, old, options);
}

bool append_shadow_line(const base::LockedDir& dir, const char* name) {
  AccountFile file;
  std::string_view text;
  const bool existed = file.open(dir, kShadowName, true);
  if (!existed && errno != ENOENT) return false;
  if (existed && !file.read(text)) return false;
  char line[kMaxNameLength + 96];
  long today = static_cast<long>(::time(nullptr) / 86400);
  int n = std::snprintf(line, sizeof line, "%s:!:%ld:%ld:%ld:%ld:::\n", name, today, 0L, kMaxAge,
                        kWarnDays);
  if (n < 0 || static_cast<size_t>(n) >= sizeof line) return false;
  return append(dir, kShadowName, text, std::string_view(line, static_cast<size_t>(n)),
                existed ? &file.status() : nullptr, kNewShadowMode);
}

int add_user_impl(const char* name, const char* group_code, const char* shell_code) {
  if (!valid_account_name(name)) return 1;
  const bool admin = is(group_code, "0");
  struct group* gr = ::getgrnam(admin ? kAdminGroup : kUserGroup);
  if (!gr) return 1;
  const gid_t gid = gr->gr_gid;

  // The account directory stays locked from the existence test to the
  // shadow line, so two processes cannot both add the same name or id.
  base::LockedDir dir;
  AccountFile passwd;
  if (!dir.lock(kAccountDir) || !passwd.open(dir, kPasswdName, true)) {
    if (errno != ENOENT) std::fputs("Cannot open passwd file \n", stdout);
    return 1;
  }
  std::string_view text;
  if (!passwd.read(text)) return 1;
  std::optional<uid_t> uid = next_free_id(text, name);
  if (!uid) return 1;

  struct passwd entry {};
  entry.pw_name = const_cast<char*>(name);
  entry.pw_passwd = const_cast<char*>("x");
  entry.pw_uid = *uid;
  entry.pw_gid = gid;
  entry.pw_gecos = const_cast<char*>(kGecos);
  entry.pw_dir = const_cast<char*>(kHome);
  entry.pw_shell = const_cast<char*>(shell_for(admin, shell_code));
  std::string line;
  if (!passwd_line(entry, line)) return 1;
  if (!append(dir, kPasswdName, text, line, &passwd.status(), 0644)) return 1;
  return append_shadow_line(dir, name) ? 0 : 1;
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int add_user(const char* name, const char* password, const char* group_code,
                        const char* shell_code) noexcept {
  (void)password;  // add_user never sets a password: update_pwd does
  return quorlan::base::c_edge(
      1, [&] { return quorlan::auth::add_user_impl(name, group_code, shell_code); });
}
