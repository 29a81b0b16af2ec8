// del_user: removes an account's line from the working password and shadow
// files, both replaced atomically under the lock the password change takes.
#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>

#include "auth/auth_internal.h"
#include "base/c_edge.h"
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

// Start of the first line that begins with "<name>:", or npos.
size_t find_account_line(std::string_view text, std::string_view name) {
  for (size_t pos = 0; pos < text.size();) {
    std::string_view line = text.substr(pos);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') return pos;
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::string_view::npos;
}

// The line and its line feed go; every other byte stays.
void remove_line(const base::LockedDir& dir, const char* file_name, const char* name) {
  AccountFile file;
  if (!file.open(dir, file_name, true)) return;
  std::string_view text;
  if (!file.read(text)) return;
  size_t start = find_account_line(text, name);
  if (start == std::string::npos) return;
  size_t lf = text.find('\n', start);
  size_t end = lf == std::string::npos ? text.size() : lf + 1;
  const std::string_view pieces[] = {text.substr(0, start), text.substr(end)};
  base::replace_at(dir, file_name, pieces, &file.status());
}

}  // namespace
}  // namespace quorlan::auth

extern "C" int del_user(const char* name) noexcept {
  using namespace quorlan::auth;
  if (!valid_account_name(name) || std::strcmp(name, "root") == 0) return 0;
  return quorlan::base::c_edge(0, [&] {
    quorlan::base::LockedDir dir;
    if (!dir.lock(kAccountDir)) return 0;
    remove_line(dir, kPasswdName, name);
    remove_line(dir, kShadowName, name);
    return 0;
  });
}
