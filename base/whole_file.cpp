#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "base/unique_fd.h"

namespace quorlan::base {
namespace {

// Most .cnf files fit the first buffer; a larger one grows it once to the
// file's size. 64-byte alignment and whole pages: copies into a buffer just
// past a page boundary run several times slower on the appliance's CPUs,
// and a buffer freed after every call is given back to the kernel and
// faulted in again on the next.
constexpr size_t kFirstCapacity = 16384;
constexpr size_t kAlignment = 64;
constexpr size_t kPage = 4096;
// A thread keeps no more than this between reads.
constexpr size_t kKeptCapacity = size_t{1} << 20;

struct ThreadBuffer {
  char* data = nullptr;
  size_t capacity = 0;
  bool busy = false;
  ~ThreadBuffer() { std::free(data); }
};
thread_local ThreadBuffer t_buffer;

}  // namespace

WholeFile::~WholeFile() { release(); }

void WholeFile::release() noexcept {
  if (owns_thread_buffer_) {
    if (capacity_ > kKeptCapacity) {
      std::free(data_);
      t_buffer.data = nullptr;
      t_buffer.capacity = 0;
    } else {
      t_buffer.data = data_;
      t_buffer.capacity = capacity_;
    }
    t_buffer.busy = false;
    owns_thread_buffer_ = false;
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool WholeFile::reserve(size_t capacity) noexcept {
  if (!data_ && !t_buffer.busy) {
    // A reader inside a reader (none today) gets a buffer of its own.
    t_buffer.busy = true;
    owns_thread_buffer_ = true;
    data_ = t_buffer.data;
    capacity_ = t_buffer.capacity;
  }
  if (capacity <= capacity_) return true;
  size_t rounded = (capacity + kPage - 1) / kPage * kPage;
  auto* bigger = static_cast<char*>(std::aligned_alloc(kAlignment, rounded));
  if (!bigger) {
    errno = ENOMEM;
    return false;
  }
  if (size_) std::memcpy(bigger, data_, size_);
  std::free(data_);
  data_ = bigger;
  capacity_ = rounded;
  if (owns_thread_buffer_) {
    t_buffer.data = data_;
    t_buffer.capacity = capacity_;
  }
  return true;
}

bool WholeFile::read_fd(int fd, End end) noexcept {
  size_ = 0;
  if (!reserve(kFirstCapacity)) return false;
  bool sized = false;
  for (;;) {
    if (size_ == capacity_) {
      size_t want = capacity_ * 2;
      struct stat st {};
      // Once full, the file's own size says how far to grow, so the rest
      // arrives in one more read.
      if (!sized && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<size_t>(st.st_size) >= capacity_)
        want = static_cast<size_t>(st.st_size) + 1;
      sized = true;
      if (!reserve(want)) return false;
    }
    const ssize_t n = retry_eintr([&] { return ::read(fd, data_ + size_, capacity_ - size_); });
    if (n < 0) return false;
    if (n == 0) return true;
    size_ += static_cast<size_t>(n);
    if (end == End::short_read && size_ < capacity_) return true;
  }
}

ReadStatus WholeFile::read_at(int dir_fd, const char* name, End end, struct stat* status) noexcept {
  const int raw = retry_eintr([&] { return ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC); });
  if (raw < 0)
    return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;
  unique_fd fd(raw);
  if (status && ::fstat(fd.get(), status) != 0) return ReadStatus::failed;
  // A directory reads as EISDIR: no special test on the fast path.
  return read_fd(fd.get(), end) ? ReadStatus::ok : ReadStatus::failed;
}

ReadStatus WholeFile::read(const char* path, End end) noexcept {
  return read_at(AT_FDCWD, path, end);
}

}  // namespace quorlan::base
