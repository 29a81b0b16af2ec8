#include "conf/key_edit.h"

#include <cstdio>

#include "base/messages.h"
#include "conf/cnf_text.h"

namespace quorlan::conf {
namespace {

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

std::optional<std::string_view> KeyFileEdit::value(std::string_view key) {
  settle();
  return find_value(text_, key);
}

void KeyFileEdit::set(std::string_view key, std::string_view value) {
  settle();
  if (owned_ >= 0 && next_key_line(text_, key, 0) == std::string_view::npos) {
    // A new key on a text of the edit's own: its line is appended in place
    // (as a rewrite would append it), not the whole text copied again.
    std::string& text = buffers_[owned_];
    if (!text.empty() && text.back() != '\n') text += '\n';
    text.append(key).append("=").append(value).append("\n");
    text_ = text;
    changed_ = true;
    return;
  }
  key_.assign(key);
  value_.assign(value);
  const std::string_view v(value_);
  plan_rewrite(text_, key_, &v, pieces_);
  pending_ = changed_ = true;
}

void KeyFileEdit::remove(std::string_view key) {
  settle();
  // Planned even when there is nothing to drop: the new text still ends
  // every line with LF, as a rewrite does.
  if (next_key_line(text_, key, 0) != std::string_view::npos) changed_ = true;
  key_.assign(key);
  plan_rewrite(text_, key_, nullptr, pieces_);
  pending_ = true;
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

namespace {

// Look-ups a snapshot answers by scanning before it indexes its lines.
constexpr unsigned kScannedLookups = 4;

}  // namespace

void Snapshot::index() const {
  // Each line under its key as line_has_key reads it (the text before the
  // first "=", or the whole line), the first line of a key winning, with
  // the value find_value gives: after the "=", up to the first CR.
  size_t pos = 0;
  while (pos < text_.size()) {
    size_t end = text_.find('\n', pos);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      index_.emplace(line, std::string_view());
      continue;
    }
    std::string_view value = line.substr(eq + 1);
    value = value.substr(0, value.find('\r'));
    index_.emplace(line.substr(0, eq), value);
  }
  indexed_ = true;
}

std::optional<std::string_view> Snapshot::value(std::string_view key) const {
  if (!indexed_ && ++lookups_ > kScannedLookups) index();
  if (!indexed_) return find_value(text_, key);
  // A key holding "=" or a line end, or starting like a comment, is on no
  // line (see line_has_key); the index holds no such key either.
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

}  // namespace quorlan::conf
