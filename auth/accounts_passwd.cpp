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
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

// The backup is private to root whatever the caller's file-creation mask.
constexpr mode_t kBackupMode = 0600;

// Every line "<name>:<old>:<rest>" becomes "<name>:<hash>:<rest>"; a line
// of the name without a second colon stays as it is. False when no line
// had its field replaced.
bool replace_password_field(std::string& text, std::string_view name, std::string_view hash) {
  std::string out;
  out.reserve(text.size() + hash.size());
  bool changed = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    size_t len = lf == std::string_view::npos ? rest.size() : lf + 1;
    std::string_view line = rest.substr(0, len);
    rest.remove_prefix(len);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      size_t second = line.find(':', name.size() + 1);
      if (second != std::string_view::npos) {
        out.append(name).append(":").append(hash).append(line.substr(second));
        changed = true;
        continue;
      }
    }
    out.append(line);
  }
  text = std::move(out);
  return changed;
}

bool write_backup(const std::string& target, const std::string& content,
                  const struct stat& st) {
  const std::string backup = target + "-";
  if (!replace_locked(backup.c_str(), content, kBackupMode)) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, backup.c_str(), times, 0) == 0;
}

int update_passwd_impl(const struct passwd* pw, const char* hash) {
  if (!pw || !valid_account_name(pw->pw_name) || !hash) return 1;
  // Only a hash is ever stored; a text that could add a field or a line is
  // not one.
  if (std::strpbrk(hash, ":\n\r")) return 1;

  struct stat probe {};
  const char* target = ::stat(kShadowFile, &probe) == 0 ? kShadowFile : kPasswdFile;
  LockedFile file;
  if (!file.open(target, O_RDWR, false)) {
    if (file.lock_refused())
      std::fprintf(stderr, "%s: %s\n", target, std::strerror(errno));
    return 1;
  }
  std::string text;
  if (!file.read_all(text)) return 1;
  std::string updated = text;
  if (!replace_password_field(updated, pw->pw_name, hash)) return 1;
  if (!write_backup(target, text, file.status())) return 1;
  return replace_locked(target, updated, file.status().st_mode & 0777) ? 0 : 1;
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int update_passwd(const struct passwd* pw, const char* hash) noexcept {
  try {
    return quorlan::auth::update_passwd_impl(pw, hash);
  } catch (...) {
    return 1;
  }
}
