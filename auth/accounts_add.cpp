// add_user: a new local account with the appliance's defaults, appended to
// the working password and shadow files.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "auth/auth_internal.h"
#include "base/io.h"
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

bool is(const char* text, const char* expected) {
  return text && std::strcmp(text, expected) == 0;
}

const char* shell_for(bool admin, const char* shell_code) {
  if (admin && is(shell_code, "0")) return kShellSh;
  if (admin && is(shell_code, "1")) return kShellConfig;
  return kShellPortMenu;
}

// A stream on a close-on-exec copy of `fd`; the copy is closed when no
// stream can be made of it.
FILE* stream_of(int fd, const char* mode) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* stream = ::fdopen(copy, mode);
  if (!stream) ::close(copy);
  return stream;
}

// The next free user id, or nullopt when `name` is already in the file.
std::optional<uid_t> next_free_id(int fd, const char* name) {
  FILE* in = stream_of(fd, "r");
  if (!in) return std::nullopt;
  uid_t candidate = kFirstUserId;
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

// A file whose last line lacks its line feed would swallow the new line.
bool end_with_newline(int fd, off_t size) {
  if (size == 0) return true;
  char last = '\n';
  if (::pread(fd, &last, 1, size - 1) != 1) return false;
  return last == '\n' || base::write_all(fd, "\n", 1);
}

bool append_passwd_line(const LockedFile& file, const struct passwd& entry) {
  if (!end_with_newline(file.fd(), file.status().st_size)) return false;
  FILE* out = stream_of(file.fd(), "a");
  if (!out) return false;
  bool ok = ::putpwent(&entry, out) == 0;
  ok = (::fclose(out) == 0) && ok;
  return ok;
}

bool append_shadow_line(const char* name) {
  LockedFile file;
  if (!file.open(kShadowFile, O_RDWR | O_APPEND | O_CREAT, true)) return false;
  if (!end_with_newline(file.fd(), file.status().st_size)) return false;
  char line[kMaxNameLength + 96];
  long today = static_cast<long>(::time(nullptr) / 86400);
  int n = std::snprintf(line, sizeof line, "%s:!:%ld:%ld:%ld:%ld:::\n", name, today, 0L, kMaxAge,
                        kWarnDays);
  if (n < 0 || static_cast<size_t>(n) >= sizeof line) return false;
  return base::write_all(file.fd(), line, static_cast<size_t>(n));
}

int add_user_impl(const char* name, const char* group_code, const char* shell_code) {
  if (!valid_account_name(name)) return 1;
  const bool admin = is(group_code, "0");
  struct group* gr = ::getgrnam(admin ? kAdminGroup : kUserGroup);
  if (!gr) return 1;
  const gid_t gid = gr->gr_gid;

  // The password file stays locked from the existence test to the append,
  // so two processes cannot both add the same name or the same id.
  LockedFile passwd;
  if (!passwd.open(kPasswdFile, O_RDWR | O_APPEND, true)) {
    if (errno != ENOENT) std::fputs("Cannot open passwd file \n", stdout);
    return 1;
  }
  std::optional<uid_t> uid = next_free_id(passwd.fd(), name);
  if (!uid) return 1;

  struct passwd entry {};
  entry.pw_name = const_cast<char*>(name);
  entry.pw_passwd = const_cast<char*>("x");
  entry.pw_uid = *uid;
  entry.pw_gid = gid;
  entry.pw_gecos = const_cast<char*>(kGecos);
  entry.pw_dir = const_cast<char*>(kHome);
  entry.pw_shell = const_cast<char*>(shell_for(admin, shell_code));
  if (!append_passwd_line(passwd, entry)) return 1;
  return append_shadow_line(name) ? 0 : 1;
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int add_user(const char* name, const char* password, const char* group_code,
                        const char* shell_code) noexcept {
  (void)password;  // add_user never sets a password: update_pwd does
  try {
    return quorlan::auth::add_user_impl(name, group_code, shell_code);
  } catch (...) {
    return 1;
  }
}
