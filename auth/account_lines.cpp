// The one look-up over the working account files: their lines, the line of
// a name, the fields of a password line and the next free user id. Every
// account operation finds its line here, so that what one of them counts as
// an account is what all of them change.
#include <cstdlib>
#include <string>

#include "auth/auth_internal.h"

namespace quorlan::auth {
namespace {

constexpr uid_t kFirstUserId = 500;
constexpr uid_t kUserIdLimit = 65000;
constexpr size_t kPasswdFields = 7;

// A decimal id of at most 10 digits that fits 32 bits; nullopt otherwise.
std::optional<uint32_t> decimal_id(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<AccountLine> next_account_line(std::string_view text, size_t& pos) noexcept {
  if (pos >= text.size()) return std::nullopt;
  const size_t lf = text.find('\n', pos);
  AccountLine line;
  line.start = pos;
  line.end = lf == std::string_view::npos ? text.size() : lf + 1;
  line.text = text.substr(pos, (lf == std::string_view::npos ? text.size() : lf) - pos);
  pos = line.end;
  return line;
}

bool line_of(std::string_view line, std::string_view name) noexcept {
  return !name.empty() && line.size() > name.size() && line.starts_with(name) &&
         line[name.size()] == ':';
}

std::optional<AccountLine> find_account_line(std::string_view text,
                                             std::string_view name) noexcept {
  size_t pos = 0;
  while (auto line = next_account_line(text, pos))
    if (line_of(line->text, name)) return line;
  return std::nullopt;
}

std::optional<PasswdFields> parse_passwd_line(std::string_view line) noexcept {
  std::string_view fields[kPasswdFields];
  size_t n = 0;
  for (size_t at = 0;; ++n) {
    const size_t colon = line.find(':', at);
    if (n == kPasswdFields) return std::nullopt;  // an eighth field
    fields[n] = line.substr(at, colon == std::string_view::npos ? line.npos : colon - at);
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (n + 1 != kPasswdFields || fields[0].empty()) return std::nullopt;
  const auto uid = decimal_id(fields[2]);
  const auto gid = decimal_id(fields[3]);
  if (!uid || !gid) return std::nullopt;
  return PasswdFields{fields[0], fields[1], *uid, *gid, fields[4], fields[5], fields[6]};
}

uid_t next_free_id(std::string_view passwd_text) noexcept {
  uid_t candidate = kFirstUserId;
  size_t pos = 0;
  while (auto line = next_account_line(passwd_text, pos)) {
    const auto entry = parse_passwd_line(line->text);
    if (entry && entry->uid >= candidate && entry->uid < kUserIdLimit) candidate = entry->uid + 1;
  }
  return candidate;
}

bool replace_password_field(std::string& text, std::string_view name, std::string_view hash) {
  std::string out;
  out.reserve(text.size() + hash.size());
  bool changed = false;
  size_t pos = 0;
  while (auto line = next_account_line(text, pos)) {
    const std::string_view whole =
        std::string_view(text).substr(line->start, line->end - line->start);
    const size_t second = line_of(line->text, name) ? whole.find(':', name.size() + 1) : whole.npos;
    if (second == std::string_view::npos) {
      out.append(whole);
      continue;
    }
    out.append(name).append(":").append(hash).append(whole.substr(second));
    changed = true;
  }
  text = std::move(out);
  return changed;
}

bool made_by_add_user(const PasswdFields& entry) noexcept {
  return entry.uid >= kFirstUserId && entry.uid < kUserIdLimit && entry.gecos == kNewGecos &&
         entry.home == kNewHome;
}

}  // namespace quorlan::auth
