// The one way the library reads a whole file: one open, reads to the end
// into a 64-byte aligned buffer that the thread keeps for its next read, one
// close. A file is never opened twice, whatever its size.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace quorlan::base {

enum class ReadStatus { ok, missing, failed };

class WholeFile {
 public:
  // How the end of the file is recognised. A read from a regular file that
  // returns less than asked has reached its end, so a small file costs one
  // read call; files of the kernel (/proc, /sys) hand out a page or a
  // record at a time and are read until a read returns nothing.
  enum class End { short_read, empty_read };

  WholeFile() noexcept = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();

  // `name` relative to the directory open on `dir_fd` (AT_FDCWD: a path).
  // missing: the file or a directory on the way does not exist; failed:
  // anything else (errno set), a directory included. `status`, when given,
  // receives the file's status (for a writer that keeps its owner and mode).
  ReadStatus read_at(int dir_fd, const char* name, End end = End::short_read,
                     struct stat* status = nullptr) noexcept;
  ReadStatus read(const char* path, End end = End::short_read) noexcept;
  // The rest of the file open on `fd`, from its current offset.
  bool read_fd(int fd, End end) noexcept;

  std::string_view text() const noexcept { return {data_, size_}; }

 private:
  bool reserve(size_t capacity) noexcept;
  void release() noexcept;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owns_thread_buffer_ = false;
};

}  // namespace quorlan::base
