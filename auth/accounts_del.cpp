// del_user: removes an account's line from the working password and shadow
// files, each replaced atomically under the lock the password change takes.
#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>

#include "auth/auth_internal.h"
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

// Start of the first line that begins with "<name>:", or npos.
size_t find_account_line(std::string_view text, std::string_view name) {
  for (size_t pos = 0; pos < text.size();) {
    std::string_view line = text.substr(pos);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
      return pos;
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::string_view::npos;
}

// The line and its line feed go; every other byte stays.
void remove_line(const char* path, const char* name) {
  LockedFile file;
  if (!file.open(path, O_RDWR, true)) return;
  std::string text;
  if (!file.read_all(text)) return;
  size_t start = find_account_line(text, name);
  if (start == std::string::npos) return;
  size_t lf = text.find('\n', start);
  size_t end = lf == std::string::npos ? text.size() : lf + 1;
  text.erase(start, end - start);
  replace_locked(path, text, file.status().st_mode & 07777);
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int del_user(const char* name) noexcept {
  using namespace quorlan::auth;
  if (!valid_account_name(name) || std::strcmp(name, "root") == 0) return 0;
  try {
    remove_line(kPasswdFile, name);
    remove_line(kShadowFile, name);
  } catch (...) {
  }
  return 0;
}
