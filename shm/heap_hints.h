// What this process remembers of the shared heap between calls, to spare
// the list walks: for every used block the block before it on the used
// list, and the free list's order as last walked. Nothing here is shared
// and nothing here is trusted: a hint is a guess that the heap code checks
// against the shared headers before it relies on it, and another process
// that changed the heap meanwhile only makes a guess miss (the walk it
// would have spared then runs as before).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shm/shm_internal.h"

namespace quorlan::shm {

class HeapHints {
 public:
  // The predecessor that stands for "the list head".
  static constexpr quorlan_addr_t kHead = 1;

  // The hints for heap `h`, made empty when the heap is not the one they
  // were kept for. Null when no memory could be had: then nothing is
  // hinted and every operation walks.
  static HeapHints* of(const Heap& h) noexcept;

  // Used list: the block before `a` (kHead at the head, 0 unknown).
  quorlan_addr_t used_pred(quorlan_addr_t a) const noexcept {
    return a >= begin_ && a < end_ ? pred_[(a - begin_) / 16] : 0;
  }
  void set_used_pred(quorlan_addr_t a, quorlan_addr_t pred) noexcept {
    if (a >= begin_ && a < end_) pred_[(a - begin_) / 16] = pred;
  }

  // Free list: the addresses a walk saw at each place, kept for the next
  // walk to fetch headers ahead of itself (kAhead places ahead); it still
  // follows the shared links. Room for every place a bounded walk reaches
  // (see max_steps in heap.cpp) and kAhead more, so a walk indexes it
  // without checks.
  static constexpr uint32_t kAhead = 32;
  quorlan_addr_t* free_order() noexcept { return order_; }

 private:
  HeapHints() = default;
  quorlan_addr_t begin_ = 0, end_ = 0;
  quorlan_addr_t* pred_ = nullptr;   // one word per 16-byte grain
  quorlan_addr_t* order_ = nullptr;  // grains + 1 + kAhead words
  size_t bytes_ = 0;
};

// Asks for the header at `a` to be brought into the cache. Any address will
// do: a prefetch never faults.
inline void prefetch_block(quorlan_addr_t a) noexcept { __builtin_prefetch(quorlan_ptr(a), 0, 3); }

}  // namespace quorlan::shm
