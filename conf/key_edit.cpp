#include "conf/key_edit.h"

#include <cstdio>

#include "base/messages.h"
#include "conf/cnf_text.h"

namespace quorlan::conf {
namespace {

// Look-ups answered by scanning the text before its lines are indexed.
constexpr unsigned kScannedLookups = 4;

// Each line under its key as line_has_key reads it (the text before the
// first "=", or the whole line), the first line of a key winning, with the
// value find_value gives: after the "=", up to the first CR. Comment lines
// carry no key; no key holds "=" or a line end.
void index_lines(std::string_view text,
                 std::unordered_map<std::string_view, std::string_view>& index) {
  index.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      index.emplace(line, std::string_view());
      continue;
    }
    std::string_view value = line.substr(eq + 1);
    value = value.substr(0, value.find('\r'));
    index.emplace(line.substr(0, eq), value);
  }
}

std::optional<std::string_view> look_up(
    const std::unordered_map<std::string_view, std::string_view>& index, std::string_view key) {
  auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

void say_error_opening(const char* path) noexcept {
  std::printf("\r\nError opening %s", path);
  std::fflush(stdout);
}

}  // namespace

KeyFileEdit::Opened KeyFileEdit::open(const char* file, Missing missing) {
  const std::string_view path(file);
  const std::string dir = base::dir_of(path);
  name_ = base::name_of(path);
  if (!lock_.lock(dir.c_str())) {
    if (missing == Missing::skip) {
      struct stat st {};
      if (::stat(file, &st) != 0) return Opened::missing;  // nothing to change
    }
    if (lock_.refused())
      base::say_error_locking(file);
    else
      base::say_error_writing_temporary();
    return Opened::failed;
  }
  switch (file_.read_at(lock_.fd(), name_.c_str(), base::WholeFile::End::short_read, &old_)) {
    case base::ReadStatus::missing:
      if (missing == Missing::skip) return Opened::missing;
      existed_ = false;
      text_ = std::string_view();
      return Opened::ok;
    case base::ReadStatus::failed: say_error_opening(file); return Opened::failed;
    case base::ReadStatus::ok: break;
  }
  existed_ = true;
  text_ = file_.text();
  return Opened::ok;
}

void KeyFileEdit::settle() {
  if (!pending_) return;
  std::string& out = buffers_[next_];
  size_t total = 0;
  for (std::string_view p : pieces_) total += p.size();
  out.clear();
  out.reserve(total);
  for (std::string_view p : pieces_) out.append(p);
  text_ = out;
  owned_ = next_;
  next_ ^= 1;
  pending_ = false;
}

void KeyFileEdit::changing() noexcept {
  changed_ = true;
  indexed_ = false;
  lookups_ = 0;
}

std::optional<std::string_view> KeyFileEdit::value(std::string_view key) {
  settle();
  if (!indexed_ && ++lookups_ > kScannedLookups) {
    index_lines(text_, index_);
    indexed_ = true;
  }
  return indexed_ ? look_up(index_, key) : find_value(text_, key);
}

void KeyFileEdit::append(std::string_view key, std::string_view value) {
  settle();
  // Copies first: the caller's views may point into the text that grows.
  key_.assign(key);
  value_.assign(value);
  if (owned_ < 0) {
    // The file's own text: copied once into a buffer of the edit's.
    buffers_[next_].assign(text_);
    owned_ = next_;
    next_ ^= 1;
  }
  std::string& text = buffers_[owned_];
  if (!text.empty() && text.back() != '\n') text += '\n';
  text.append(key_).append("=").append(value_).append("\n");
  text_ = text;
  changing();
}

void KeyFileEdit::set(std::string_view key, std::string_view value) {
  settle();
  if (owned_ >= 0 && next_key_line(text_, key, 0) == std::string_view::npos) {
    // A new key on a text of the edit's own: its line is appended in place
    // (as a rewrite would append it), not the whole text copied again.
    append(key, value);
    return;
  }
  key_.assign(key);
  value_.assign(value);
  const std::string_view v(value_);
  plan_rewrite(text_, key_, &v, pieces_);
  pending_ = true;
  changing();
}

void KeyFileEdit::remove(std::string_view key) {
  settle();
  // Planned even when there is nothing to drop: the new text still ends
  // every line with LF, as a rewrite does.
  const bool drops = next_key_line(text_, key, 0) != std::string_view::npos;
  key_.assign(key);
  plan_rewrite(text_, key_, nullptr, pieces_);
  pending_ = true;
  indexed_ = false;
  lookups_ = 0;
  if (drops) changed_ = true;
}

int KeyFileEdit::commit() noexcept {
  const bool ok = pending_
                      ? base::replace_at(lock_, name_.c_str(), pieces_, existed_ ? &old_ : nullptr)
                      : base::replace_at(lock_, name_.c_str(), text_, existed_ ? &old_ : nullptr);
  if (!ok) {
    base::say_error_writing_temporary();
    return -1;
  }
  return 0;
}

Snapshot::Snapshot(const std::string& path) noexcept {
  if (file_.read(path.c_str()) == base::ReadStatus::ok) text_ = file_.text();
}

void Snapshot::index() const {
  index_lines(text_, index_);
  indexed_ = true;
}

std::optional<std::string_view> Snapshot::value(std::string_view key) const {
  if (!indexed_ && ++lookups_ > kScannedLookups) index();
  return indexed_ ? look_up(index_, key) : find_value(text_, key);
}

}  // namespace quorlan::conf
