// The shared heap: best fit over an address-ordered free list with merging
// of neighbours, allocated blocks on a used list, reference counts.
//
// Any process may write the heap while this one works on it. Every word is
// therefore read once (load_once) into a local that is checked and then
// used alone: an address is followed only when it is a block of the heap,
// a size only when it keeps its block inside the heap, and what is cut,
// zeroed or linked is computed from those checked copies, never from a
// second read. Every walk is bounded by the number of blocks the heap can
// hold, so a damaged list ends a walk instead of the process.
//
// The process's hints (heap_hints.h) spare two walks: a free finds the
// used block's predecessor from its hint when the shared headers confirm it
// (the predecessor is a used block whose next is this block, or the list
// head is), and the free-list walks fetch the headers they are about to
// read ahead of time. The blocks chosen, the bytes written and the lists
// are exactly what the walks alone give.
#include <climits>
#include <cstring>
#include <optional>

#include "quorlan/shm.h"
#include "shm/heap_hints.h"
#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

constexpr uint32_t kHeader = sizeof(ShmBlock);
constexpr uint32_t kGrain = 16;
// A free block is split when the rest would be a block of at least 32 bytes.
constexpr uint64_t kSplitSlack = 24;
// How many places ahead a free-list walk fetches headers.
constexpr uint32_t kAhead = 16;

inline ShmBlock* at(quorlan_addr_t a) noexcept { return static_cast<ShmBlock*>(quorlan_ptr(a)); }

inline quorlan_addr_t next_of(quorlan_addr_t a) noexcept { return load_once(at(a)->next); }

// A block header at `a`: inside the heap, on the 16-byte grid from the heap
// start, and with a size that keeps the block inside the heap. The size is
// read once and handed back: it is the one the caller uses. (The offset is
// unsigned, so an address below the heap is a large offset; the heap's
// span is counted in whole grains, so an offset on the grid below it
// leaves room for a header.)
inline bool valid_block(const Heap& h, quorlan_addr_t a, uint32_t& size) noexcept {
  const uint32_t off = a - h.begin;
  const uint32_t span = (h.end - h.begin) & ~(kGrain - 1);
  if (off >= span || off % kGrain != 0) return false;
  const uint32_t s = static_cast<uint32_t>(load_once(at(a)->size));
  // A negative size reads as a large one and fails the last test.
  if (s < kHeader || s % kGrain != 0 || s > span - off) return false;
  size = s;
  return true;
}

bool valid_block(const Heap& h, quorlan_addr_t a) noexcept {
  uint32_t size;
  return valid_block(h, a, size);
}

uint32_t max_steps(const Heap& h) noexcept { return (h.end - h.begin) / kGrain + 1; }

// The used-list predecessor of block `a` (0 at the head) found by walking;
// false when `a` is not on the list.
bool walk_used(const Heap& h, quorlan_addr_t a, quorlan_addr_t& prev) noexcept {
  prev = 0;
  uint32_t steps = max_steps(h);
  for (quorlan_addr_t cur = load_once(h.cfg->used_list); cur && steps--; cur = next_of(cur)) {
    if (!valid_block(h, cur)) return false;
    if (cur == a) return true;
    prev = cur;
  }
  return false;
}

// The hint for `a` when the shared headers confirm it: the head is `a`, or
// the hinted block is a used block whose next is `a`. A used block holds a
// reference; a freed one has none, so a predecessor freed by another
// process since does not pass.
bool hinted_used(const Heap& h, const HeapHints* hints, quorlan_addr_t a,
                 quorlan_addr_t& prev) noexcept {
  if (!hints) return false;
  const quorlan_addr_t p = hints->used_pred(a);
  if (p == HeapHints::kHead) {
    prev = 0;
    return load_once(h.cfg->used_list) == a;
  }
  if (p == 0 || !valid_block(h, p) || load_once(at(p)->refcount) < 1 || next_of(p) != a)
    return false;
  prev = p;
  return true;
}

// The allocated block whose payload is `p`: its address and predecessor on
// the used list (0 at the head). False when `p` is not one.
bool allocated(const Heap& h, const HeapHints* hints, void* p, quorlan_addr_t& a,
               quorlan_addr_t& prev) noexcept {
  if (!p) return false;
  uintptr_t payload = reinterpret_cast<uintptr_t>(p);
  if (payload < h.begin + kHeader || payload >= h.end) return false;
  a = static_cast<quorlan_addr_t>(payload - kHeader);
  if (!valid_block(h, a)) return false;
  return hinted_used(h, hints, a, prev) || walk_used(h, a, prev);
}

// Merges free block `a` with its list successor when that starts exactly
// where `a` ends.
void merge_with_next(const Heap& h, quorlan_addr_t a) noexcept {
  uint32_t size, next_size;
  if (!valid_block(h, a, size)) return;
  const quorlan_addr_t n = next_of(a);
  if (n == 0 || uint64_t{a} + size != n || !valid_block(h, n, next_size)) return;
  const quorlan_addr_t after = next_of(n);
  // Both blocks lie in the heap and touch, so the sum does too.
  store_once(at(a)->size, size + next_size);
  store_once(at(a)->next, after);
}

// Puts block `a` into the free list in address order and merges it with
// the neighbours it touches.
void insert_free(const Heap& h, HeapHints* hints, quorlan_addr_t a) noexcept {
  quorlan_addr_t prev = 0, cur = load_once(h.cfg->free_list);
  quorlan_addr_t* order = hints ? hints->free_order() : nullptr;
  const uint32_t steps = max_steps(h);
  for (uint32_t i = 0; cur && cur < a && i < steps && valid_block(h, cur); ++i) {
    if (order) {
      prefetch_block(order[i + kAhead]);
      order[i] = cur;
    }
    prev = cur;
    cur = next_of(cur);
  }
  store_once(at(a)->next, cur);
  if (prev)
    store_once(at(prev)->next, a);
  else
    store_once(h.cfg->free_list, a);
  merge_with_next(h, a);
  if (prev) merge_with_next(h, prev);
}

// The free block chosen for a request, with what the walk read of it.
struct Fit {
  quorlan_addr_t block = 0;
  quorlan_addr_t prev = 0;  // 0 at the head
  quorlan_addr_t next = 0;
  uint32_t size = 0;
};

// Best fit: the smallest block of at least `need` bytes; the first (lowest)
// of equal ones, as only a strictly smaller block replaces the kept one.
// An exact fit ends the walk early with the same answer.
Fit best_fit(const Heap& h, HeapHints* hints, uint32_t need) noexcept {
  Fit best;
  quorlan_addr_t prev = 0;
  uint32_t best_size = UINT32_MAX;
  quorlan_addr_t* order = hints ? hints->free_order() : nullptr;
  const uint32_t steps = max_steps(h);
  quorlan_addr_t cur = load_once(h.cfg->free_list);
  for (uint32_t i = 0; cur && i < steps; ++i) {
    uint32_t size;
    if (!valid_block(h, cur, size)) break;
    if (order) {
      prefetch_block(order[i + kAhead]);
      order[i] = cur;
    }
    const quorlan_addr_t next = next_of(cur);
    if (size >= need && size < best_size) {
      best = {cur, prev, next, size};
      best_size = size;
      // Nothing later can be smaller, and equals never replace it.
      if (size == need) break;
    }
    prev = cur;
    cur = next;
  }
  return best;
}

}  // namespace

std::optional<size_t> heap_room(quorlan_addr_t a) noexcept {
  Heap h;
  if (!heap(h) || a < quorlan_addr(h.cfg) || a >= h.end) return std::nullopt;
  uint32_t steps = max_steps(h);
  for (quorlan_addr_t cur = load_once(h.cfg->used_list); cur && steps--; cur = next_of(cur)) {
    uint32_t size;
    if (!valid_block(h, cur, size)) return 0;
    const uint64_t end = uint64_t{cur} + size;
    if (a >= cur + kHeader && a < end) return static_cast<size_t>(end - a);
  }
  return 0;
}

}  // namespace quorlan::shm

using namespace quorlan::shm;

extern "C" void* shm_malloc(unsigned size, uint32_t tag) noexcept {
  Heap h;
  if (!heap(h) || load_once(h.cfg->free_list) == 0) return nullptr;
  // Header plus the size rounded up to the grain, in 64 bits so that no
  // size wraps into a small block.
  uint64_t want = (uint64_t{size ? size : 1u} + kHeader + kGrain - 1) & ~uint64_t{kGrain - 1};
  if (want > h.end - h.begin) return nullptr;
  uint32_t need = static_cast<uint32_t>(want);

  HeapHints* hints = HeapHints::of(h);
  const Fit fit = best_fit(h, hints, need);
  if (!fit.block) return nullptr;
  quorlan_addr_t a;
  if (uint64_t{fit.size} > need + kSplitSlack) {
    // Cut from the end: the free block keeps its place in the list.
    store_once(at(fit.block)->size, fit.size - need);
    a = fit.block + (fit.size - need);
  } else {
    need = fit.size;
    if (fit.prev)
      store_once(at(fit.prev)->next, fit.next);
    else
      store_once(h.cfg->free_list, fit.next);
    a = fit.block;
  }
  // a + need is the chosen block's end as the walk read it: inside the heap.
  ShmBlock* b = at(a);
  std::memset(b + 1, 0, need - kHeader);
  const quorlan_addr_t old_head = load_once(h.cfg->used_list);
  store_once(b->tag, tag);
  store_once(b->refcount, 1);
  store_once(b->size, need);
  store_once(b->next, old_head);
  store_once(h.cfg->used_list, a);
  if (hints) {
    hints->set_used_pred(a, HeapHints::kHead);
    hints->set_used_pred(old_head, a);
  }
  return b + 1;
}

extern "C" char* shm_strdup(const char* text) noexcept {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (len >= UINT_MAX) return nullptr;
  char* copy = static_cast<char*>(shm_malloc(static_cast<unsigned>(len + 1), 0));
  if (copy) std::memcpy(copy, text, len + 1);
  return copy;
}

extern "C" void shm_inc_count(void* p) noexcept {
  Heap h;
  quorlan_addr_t a, prev;
  if (!heap(h) || !allocated(h, HeapHints::of(h), p, a, prev)) return;
  const int32_t refs = load_once(at(a)->refcount);
  if (refs < INT32_MAX) store_once(at(a)->refcount, refs + 1);
}

extern "C" void shm_free_str(void* p) noexcept {
  Heap h;
  quorlan_addr_t a, prev;
  if (!heap(h)) return;
  HeapHints* hints = HeapHints::of(h);
  if (!allocated(h, hints, p, a, prev)) return;
  const int32_t refs = load_once(at(a)->refcount);
  if (refs > 1) {
    store_once(at(a)->refcount, refs - 1);
    return;
  }
  store_once(at(a)->refcount, 0);
  const quorlan_addr_t next = next_of(a);
  if (prev)
    store_once(at(prev)->next, next);
  else
    store_once(h.cfg->used_list, next);
  if (hints) {
    hints->set_used_pred(next, prev ? prev : HeapHints::kHead);
    hints->set_used_pred(a, 0);
  }
  insert_free(h, hints, a);
}

extern "C" void shm_group_str(ShmBlock* block) noexcept {
  Heap h;
  if (heap(h) && block) merge_with_next(h, quorlan_addr(block));
}
