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
  next_ ^= 1;
  pending_ = false;
}

std::optional<std::string_view> KeyFileEdit::value(std::string_view key) {
  settle();
  return find_value(text_, key);
}

void KeyFileEdit::set(std::string_view key, std::string_view value) {
  settle();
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

std::optional<std::string_view> Snapshot::value(std::string_view key) const noexcept {
  return find_value(text_, key);
}

}  // namespace quorlan::conf
