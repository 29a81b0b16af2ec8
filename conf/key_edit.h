// One edit of a .cnf file, and a read-only snapshot of one.
//
// An edit locks the file's directory once, reads the file once, applies any
// number of sets and removals to the text in memory and ends in one atomic
// replacement: all of its changes reach the file, or none. Every writer of
// .cnf files goes through it, so a change of many keys (a group copy, an
// access-list copy, the board record) is one replacement, and the lock is
// held across the whole read-modify-write.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/atomic_file.h"
#include "base/whole_file.h"

namespace quorlan::conf {

class KeyFileEdit {
 public:
  enum class Missing { create, skip };
  enum class Opened { ok, missing, failed };

  KeyFileEdit() = default;
  KeyFileEdit(const KeyFileEdit&) = delete;
  KeyFileEdit& operator=(const KeyFileEdit&) = delete;

  // Locks the directory of `file` and reads the file. ok: ready (a missing
  // file, with Missing::create, starts empty); missing: there is no file
  // and (Missing::skip) nothing to do; failed: the file cannot be locked or
  // read (the store's message is printed: "\r\nError opening FILE",
  // "\r\nError locking FILE" or the temporary-file error). Throws
  // std::bad_alloc.
  Opened open(const char* file, Missing missing);

  // The value of `key` in the text as edited so far, as read_conf finds it.
  // The view lasts until the next change. Throws std::bad_alloc.
  std::optional<std::string_view> value(std::string_view key);

  // Every line of `key` replaced by key=value, or appended when there is
  // none; remove drops every line of `key`. Throw std::bad_alloc.
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  // Whether a set, or a removal that dropped a line, was made.
  bool changed() const noexcept { return changed_; }

  // The one replacement of the file with the edited text. 0, or -1 with the
  // temporary-file error printed and the file as it was.
  int commit() noexcept;

 private:
  // The pending change as a text of its own (the pieces point into the
  // current text and the change's key and value).
  void settle();

  base::LockedDir lock_;
  std::string name_;
  base::WholeFile file_;
  struct stat old_ {};
  bool existed_ = false;
  bool changed_ = false;

  std::string_view text_;  // the text as of the last settled change
  std::string buffers_[2];
  int next_ = 0;    // the buffer the next settled change goes to
  int owned_ = -1;  // the buffer text_ lies in, or -1: it is the file's
  // The last change, not yet settled: its pieces, over text_, key_, value_.
  bool pending_ = false;
  std::vector<std::string_view> pieces_;
  std::string key_, value_;
};

// One reading of a file for any number of look-ups: a missing or unreadable
// file reads as empty. After a few look-ups the lines are indexed once, so a
// list of many numbered entries costs one pass over the text, not one per
// entry.
class Snapshot {
 public:
  explicit Snapshot(const std::string& path) noexcept;
  // A snapshot of a text already in memory, which must outlive it.
  struct FromText {};
  static constexpr FromText from_text{};
  Snapshot(FromText, std::string_view text) noexcept : text_(text) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // As find_value finds it. Throws std::bad_alloc (the index).
  std::optional<std::string_view> value(std::string_view key) const;
  // The value of `key`, or "" when missing: an empty entry ends a list.
  std::string_view entry(std::string_view key) const noexcept {
    return value(key).value_or(std::string_view());
  }

 private:
  void index() const;

  base::WholeFile file_;
  std::string_view text_;
  mutable unsigned lookups_ = 0;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string_view, std::string_view> index_;
};

}  // namespace quorlan::conf
