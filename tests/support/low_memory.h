// Anonymous memory below 4 GiB: the shared records hold 32-bit addresses,
// so texts a test puts into such a record from outside the segment must sit
// where those addresses can reach.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace qtest {

// A private read-write mapping of `size` bytes whose every byte is below
// 4 GiB, or MAP_FAILED.
inline void* map_below_4gib(size_t size) {
  constexpr int kProt = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
#if UINTPTR_MAX <= 0xffffffffu
  return ::mmap(nullptr, size, kProt, kFlags, -1, 0);  // every address fits
#elif defined(MAP_32BIT)
  return ::mmap(nullptr, size, kProt, kFlags | MAP_32BIT, -1, 0);
#else
  // Elsewhere the kernel takes a hint when the range is free. The hints
  // stay clear of the segment's fixed address (0x3FF00000) and of the
  // first megabytes where a small program's own image lies.
  for (uintptr_t hint = 0x60000000; hint + size <= 0x100000000; hint += 0x08000000) {
    void* p = ::mmap(reinterpret_cast<void*>(hint), size, kProt, kFlags, -1, 0);
    if (p == MAP_FAILED) return p;
    if (reinterpret_cast<uintptr_t>(p) + size <= 0x100000000) return p;
    ::munmap(p, size);
  }
  return MAP_FAILED;
#endif
}

}  // namespace qtest
