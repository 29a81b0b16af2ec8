// A root caller working on a shared segment that another process keeps
// writing: the caller's work runs in a child for a while (so a crash is
// counted rather than ending the test), and a guard after the
// ConfigSegment shows any byte written past its end.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "quorlan/shm.h"

namespace shmtest {

// The bytes after a segment of `size` bytes at `base`: the rest of its last
// page (which the kernel keeps zero) and one page mapped right after it,
// filled with a pattern. Stray writes further away fault.
class SegmentGuard {
 public:
  SegmentGuard(uintptr_t base, uint32_t size) : end_(base + size) {
    page_end_ = (end_ + kPage - 1) / kPage * kPage;
    void* at = reinterpret_cast<void*>(page_end_);
    void* got = ::mmap(at, kPage, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != at) throw std::runtime_error("no guard page after the segment");
    std::memset(got, kPattern, kPage);
  }
  ~SegmentGuard() { ::munmap(reinterpret_cast<void*>(page_end_), kPage); }
  SegmentGuard(const SegmentGuard&) = delete;
  SegmentGuard& operator=(const SegmentGuard&) = delete;

  bool intact() const {
    for (uintptr_t a = end_; a < page_end_; ++a)
      if (*reinterpret_cast<const volatile uint8_t*>(a) != 0) return false;
    for (uintptr_t a = page_end_; a < page_end_ + kPage; ++a)
      if (*reinterpret_cast<const volatile uint8_t*>(a) != kPattern) return false;
    return true;
  }

 private:
  static constexpr uintptr_t kPage = 4096;
  static constexpr uint8_t kPattern = 0xA5;
  uintptr_t end_, page_end_;
};

// What `rounds` children that each called `op` for `each` left behind.
struct Outcome {
  unsigned long operations = 0;
  int crashes = 0;  // children ended by a signal or a failed exit
};

inline Outcome run_rounds(int rounds, std::chrono::milliseconds each,
                          const std::function<void()>& op) {
  Outcome out;
  void* mem = ::mmap(nullptr, sizeof(unsigned long), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) throw std::runtime_error("mmap for the counter failed");
  auto* ops = static_cast<unsigned long*>(mem);
  for (int r = 0; r < rounds; ++r) {
    *ops = 0;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const auto stop = std::chrono::steady_clock::now() + each;
      while (std::chrono::steady_clock::now() < stop) {
        for (int i = 0; i < 64; ++i) op();
        __atomic_add_fetch(ops, 64, __ATOMIC_RELAXED);
      }
      ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++out.crashes;
    out.operations += __atomic_load_n(ops, __ATOMIC_RELAXED);
  }
  ::munmap(mem, sizeof(unsigned long));
  return out;
}

// Writes a hostile value into a shared word for a moment and puts the old
// one back: the window a check-then-read-again would fall into.
inline void flip(uint32_t* word, uint32_t hostile, int spin = 200) {
  const uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
  __atomic_store_n(word, hostile, __ATOMIC_RELAXED);
  for (int i = 0; i < spin; ++i) asm volatile("" ::: "memory");
  __atomic_store_n(word, old, __ATOMIC_RELAXED);
}

}  // namespace shmtest
