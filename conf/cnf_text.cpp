#include "conf/cnf_text.h"

#include <cstring>

namespace quorlan::conf {

namespace {

// Calls f(line) for every LF-separated line; a final line without LF counts,
// an empty text has no lines. f returns false to stop.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t pos = 0;
  while (pos < text.size()) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    if (!f(text.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

}  // namespace

bool line_has_key(std::string_view line, std::string_view key) noexcept {
  if (!line.empty() && line[0] == '#') return false;
  if (line.size() < key.size()) return false;
  if (line.compare(0, key.size(), key) != 0) return false;
  // The key must be the whole text before the first "=": either the line
  // ends here or an "=" follows, and the key itself holds no "=".
  if (line.size() != key.size() && line[key.size()] != '=') return false;
  return key.find('=') == std::string_view::npos;
}

size_t next_key_line(std::string_view text, std::string_view key, size_t from) noexcept {
  // A key holding "=" or a line end, or starting like a comment, is on no
  // line (see line_has_key).
  if (key.find_first_of("=\n") != std::string_view::npos || (!key.empty() && key[0] == '#'))
    return std::string_view::npos;
  if (key.empty()) {
    // Only an empty line or one starting with "=" carries the empty key.
    size_t found = std::string_view::npos;
    for_each_line(text.substr(from), [&](std::string_view line) {
      if (!line_has_key(line, key)) return true;
      found = static_cast<size_t>(line.data() - text.data());
      return false;
    });
    return found;
  }
  // A line carries the key exactly when it starts with the key and the key
  // is followed by "=" or the line's end; so search the key itself and look
  // at its neighbours, rather than walking line by line.
  while (from + key.size() <= text.size()) {
    const void* hit = ::memmem(text.data() + from, text.size() - from, key.data(), key.size());
    if (!hit) return std::string_view::npos;
    size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    size_t after = pos + key.size();
    if ((pos == 0 || text[pos - 1] == '\n') &&
        (after == text.size() || text[after] == '=' || text[after] == '\n'))
      return pos;
    from = pos + 1;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> find_value(std::string_view text, std::string_view key) noexcept {
  size_t pos = next_key_line(text, key, 0);
  if (pos == std::string_view::npos) return std::nullopt;
  size_t after = pos + key.size();
  if (after == text.size() || text[after] == '\n') return std::string_view();
  // after is the "=": the value runs to the line's end or its first CR.
  size_t end = after + 1;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return text.substr(after + 1, end - after - 1);
}

void plan_rewrite(std::string_view text, std::string_view key, const std::string_view* value,
                  std::vector<std::string_view>& pieces) {
  pieces.clear();
  auto put_key_line = [&] { pieces.insert(pieces.end(), {key, "=", *value, "\n"}); };
  size_t copied = 0;
  bool matched = false;
  for (size_t pos = next_key_line(text, key, 0); pos != std::string_view::npos;) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    size_t end =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
    if (pos > copied) pieces.push_back(text.substr(copied, pos - copied));
    if (value) put_key_line();
    matched = true;
    copied = end;
    pos = end < text.size() ? next_key_line(text, key, end) : std::string_view::npos;
  }
  if (copied < text.size()) {
    pieces.push_back(text.substr(copied));
    if (text.back() != '\n') pieces.push_back("\n");
  }
  if (!matched && value) put_key_line();
}

std::string rewrite(std::string_view text, std::string_view key, const std::string_view* value) {
  std::vector<std::string_view> pieces;
  plan_rewrite(text, key, value, pieces);
  std::string out;
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  out.reserve(total);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::optional<std::string_view> find_field(std::string_view text, char sep, int column,
                                           int row) noexcept {
  if (column < 0 || row < 0) return std::nullopt;
  size_t pos = 0;
  int counted = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = text.substr(pos, end - pos);
    // Consume the line end, and a second line-end byte right after it.
    pos = end;
    if (pos < text.size()) {
      ++pos;
      if (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    }
    if (!line.empty() && line[0] == '#') continue;
    if (counted++ != row) continue;
    // Each separator ends a field; a separator at the very end starts none.
    int index = 0;
    size_t start = 0;
    while (start < line.size()) {
      size_t stop = line.find(sep, start);
      if (stop == std::string_view::npos) stop = line.size();
      if (index == column) return line.substr(start, stop - start);
      ++index;
      start = stop + 1;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorlan::conf
