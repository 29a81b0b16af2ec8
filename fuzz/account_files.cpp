// The editing of the working account files on texts of any shape: the line
// walk, the look-up of a name's line, the fields of a password line, the
// next free user id, the password-field replacement and the removal of a
// line (as del_user cuts it). Each result is checked against what the text
// says, computed here apart from the library.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_internal.h"

namespace {

using namespace quorlan::auth;

// The trap ends the run on the spot, so the fuzzer reports the input that broke the check.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "account_files: %s\n", what);
  __builtin_trap();
}

// The lines of `text` as this target splits them: each with its line feed.
std::vector<std::string_view> split(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\nb" gives "a\n" and "b", a text
  // ending in a line feed gives no empty line after it, and an empty text gives none at all.
  std::vector<std::string_view> out;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == text.npos ? text.size() : lf + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

bool begins_entry(std::string_view line, std::string_view name) {
  // The length test comes first so that the byte after the name exists. The colon makes the match
  // whole: "bob" matches "bob:x" but not "bobby:x".
  return line.size() > name.size() && line.substr(0, name.size()) == name &&
         line[name.size()] == ':';
}

std::string_view without_lf(std::string_view line) {
  return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

void check_walk(std::string_view text, const std::vector<std::string_view>& lines) {
  size_t pos = 0, n = 0;
  // The call moves `pos` on. Afterwards both the count and the final position must agree, so a
  // walk that stops early fails as well.
  while (auto line = next_account_line(text, pos)) {
    if (n >= lines.size()) fail("more lines than the text holds");
    if (text.substr(line->start, line->end - line->start) != lines[n]) fail("a line misplaced");
    if (line->text != without_lf(lines[n])) fail("a line's text is not its bytes");
    ++n;
  }
  if (n != lines.size() || pos != text.size()) fail("the lines do not tile the text");
}

void check_lookup(std::string_view text, const std::vector<std::string_view>& lines,
                  std::string_view name) {
  const auto found = find_account_line(text, name);
  // `at` is the offset of the current line, summed from the line lengths. The first match settles
  // the result, so a later duplicate of the name must not be the one found.
  size_t at = 0;
  for (std::string_view line : lines) {
    if (begins_entry(line, name)) {
      if (!found || found->start != at || found->end != at + line.size())
        fail("not the first line of the name");
      return;
    }
    at += line.size();
  }
  if (found) fail("found a name the text does not hold");
}

// A decimal id of 1 to 10 digits within 32 bits, as this target reads one.
std::optional<uint64_t> id_of(std::string_view t) {
  // Ten digits at most keep the sum far inside 64 bits, so the range test below sees the true
  // value: 4294967295 passes and 4294967296 does not.
  if (t.empty() || t.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return v;
}

void check_entry(std::string_view line) {
  std::vector<std::string_view> parts;
  // Empty fields are kept: "a::" gives three parts, the last two empty, and an empty line gives
  // one.
  for (size_t at = 0;;) {
    const size_t colon = line.find(':', at);
    parts.push_back(line.substr(at, colon == line.npos ? line.npos : colon - at));
    if (colon == line.npos) break;
    at = colon + 1;
  }
  // The count is tested first because the later terms index into `parts`.
  const bool whole = parts.size() == 7 && !parts[0].empty() && id_of(parts[2]) && id_of(parts[3]);
  const auto entry = parse_passwd_line(line);
  if (!entry) {
    if (whole) fail("a whole entry was not read");
    return;
  }
  if (!whole) fail("an entry of another shape was read");
  // The line is known to be whole here, so both ids hold a value.
  if (entry->name != parts[0] || entry->password != parts[1] || entry->gecos != parts[4] ||
      entry->home != parts[5] || entry->shell != parts[6] || entry->uid != *id_of(parts[2]) ||
      entry->gid != *id_of(parts[3]))
    fail("fields that are not the line's");
}

void check_free_id(std::string_view text, const std::vector<std::string_view>& lines) {
  const uid_t id = next_free_id(text);
  if (id < 500 || id > 65000) fail("a free id outside 500 to 65000");
  for (std::string_view line : lines) {
    const auto entry = parse_passwd_line(without_lf(line));
    // A higher id in use fails too, not just an equal one: with 500 and 700 taken, 501 is refused
    // and 701 passes. Ids from 65000 up don't count.
    if (entry && entry->uid >= id && entry->uid < 65000) fail("the free id is taken");
  }
}

void check_password_field(std::string_view text, const std::vector<std::string_view>& lines,
                          std::string_view name, std::string_view hash) {
  std::string edited(text);
  const bool changed = replace_password_field(edited, name, hash);
  const std::vector<std::string_view> after = split(edited);
  // The loop below indexes `after` by the old line numbers, so the counts must match first.
  if (after.size() != lines.size()) fail("the replacement changed the number of lines");
  bool any = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view old = lines[i];
    // The search starts past the colon that ends the name and finds the one that ends the
    // password. A line such as "bob:x" has none and must stay as it was.
    const size_t second = begins_entry(old, name) ? old.find(':', name.size() + 1) : old.npos;
    if (second == old.npos) {
      if (after[i] != old) fail("another line changed");
      continue;
    }
    any = true;
    // With the hash "H", "bob:x:500:" becomes "bob:H:500:". Every line of the name is expected to
    // change, not only the first.
    const std::string want =
        std::string(name) + ":" + std::string(hash) + std::string(old.substr(second));
    if (after[i] != want) fail("the password field is not the hash");
  }
  if (changed != any) fail("the replacement reported the wrong outcome");
}

void check_removal(std::string_view text, const std::vector<std::string_view>& lines,
                   std::string_view name) {
  const auto line = find_account_line(text, name);
  if (!line) return;
  // The cut takes the line feed along with the line, otherwise an empty line would remain and the
  // count would not drop by one.
  const std::string rest =
      std::string(text.substr(0, line->start)) + std::string(text.substr(line->end));
  if (split(rest).size() + 1 != lines.size()) fail("the removal took more than one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(70);
  const std::string hash = in.ConsumeRandomLengthString(40);
  const std::string text = in.ConsumeRemainingBytesAsString();
  // `lines` refers to `text`, which is const and stays in place for all the checks.
  const std::vector<std::string_view> lines = split(text);
  check_walk(text, lines);
  for (std::string_view line : lines) check_entry(without_lf(line));
  check_free_id(text, lines);
  // The writers pass only names the account rule accepts and hashes
  // without a field or line separator.
  if (!valid_account_name(name.c_str()) || name.size() != std::string_view(name.c_str()).size())
    return 0;
  check_lookup(text, lines, name);
  check_removal(text, lines, name);
  // An empty hash goes through as well and must leave an empty password field.
  if (hash.find_first_of(":\n\r") == std::string::npos)
    check_password_field(text, lines, name, hash);
  return 0;
}
