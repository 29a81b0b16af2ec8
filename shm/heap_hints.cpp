// The process's heap hints live in private anonymous memory sized by the
// heap: pages that are never touched cost nothing.
#include "shm/heap_hints.h"

#include <sys/mman.h>

#include <new>

namespace quorlan::shm {

HeapHints* HeapHints::of(const Heap& h) noexcept {
  // One set of hints per process, as there is one attached heap; the
  // library has no threads and the heap's callers serialise their calls.
  static HeapHints hints;
  static bool failed = false;
  if (hints.begin_ == h.begin && hints.end_ == h.end && hints.pred_) return &hints;
  if (hints.pred_) {
    ::munmap(hints.pred_, hints.bytes_);
    hints = HeapHints();
  }
  if (failed || h.end <= h.begin) return nullptr;
  const size_t grains = (h.end - h.begin) / 16;
  const size_t places = grains + 1 + kAhead;
  const size_t bytes = (grains + places) * sizeof(quorlan_addr_t);
  void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) {
    failed = true;
    return nullptr;
  }
  hints.begin_ = h.begin;
  hints.end_ = h.end;
  hints.pred_ = static_cast<quorlan_addr_t*>(mem);
  hints.order_ = hints.pred_ + grains;
  hints.bytes_ = bytes;
  return &hints;
}

}  // namespace quorlan::shm
