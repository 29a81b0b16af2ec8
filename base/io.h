// EINTR-safe descriptor I/O and whole-file reads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorlan::base {

// Reads until `len` bytes or end of file; loops over EINTR and short reads.
// Returns the number of bytes read, or -1 with errno set.
ssize_t read_full(int fd, void* buf, size_t len) noexcept;

// Writes all `len` bytes; loops over EINTR and short writes.
// Returns true when everything was written, false with errno set.
bool write_all(int fd, const void* buf, size_t len) noexcept;
inline bool write_all(int fd, std::string_view text) noexcept {
  return write_all(fd, text.data(), text.size());
}

// open(2) retried on EINTR; O_CLOEXEC is added.
int open_cloexec(const char* path, int flags, mode_t mode = 0) noexcept;

// The whole content of a file, read to its end (files of the kernel too),
// as a string of its own; or nullopt with errno set. See WholeFile.
std::optional<std::string> read_file(const char* path);

// pread(2) and pwrite(2) of exactly `len` bytes at `offset`, looping over
// EINTR and short counts. False with errno set (EIO for an end of file
// before `len` bytes were read).
bool pread_exact(int fd, void* buf, size_t len, off_t offset) noexcept;
bool pwrite_all(int fd, const void* buf, size_t len, off_t offset) noexcept;

}  // namespace quorlan::base

#include <cerrno>

namespace quorlan::base {

// Calls `call` again while it fails with EINTR (returns -1 with errno
// EINTR); returns its last result. For the system calls that have no helper
// of their own above (a descriptor that must stay open across exec, termios
// requests).
template <class Call>
auto retry_eintr(Call call) noexcept(noexcept(call())) -> decltype(call()) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace quorlan::base
