// The shared heap: best fit over an address-ordered free list with merging
// of neighbours, allocated blocks on a used list, reference counts.
//
// Every address taken from shared memory is checked against the heap
// before it is followed, and every walk is bounded by the number of blocks
// the heap can hold, so a damaged list ends a walk instead of the process.
#include <climits>
#include <cstring>
#include <optional>

#include "quorlan/shm.h"
#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

constexpr uint32_t kHeader = sizeof(ShmBlock);
constexpr uint32_t kGrain = 16;
// A free block is split when the rest would be a block of at least 32 bytes.
constexpr uint64_t kSplitSlack = 24;

inline ShmBlock* at(quorlan_addr_t a) noexcept { return static_cast<ShmBlock*>(quorlan_ptr(a)); }

// A block header at `a`: inside the heap, on the 16-byte grid from the heap
// start, and with a size that keeps the block inside the heap.
bool valid_block(const Heap& h, quorlan_addr_t a) noexcept {
  if (a < h.begin || a >= h.end || (a - h.begin) % kGrain != 0) return false;
  if (h.end - a < kHeader) return false;
  int32_t size = at(a)->size;
  return size >= static_cast<int32_t>(kHeader) && static_cast<uint32_t>(size) % kGrain == 0 &&
         static_cast<uint32_t>(size) <= h.end - a;
}

uint32_t max_steps(const Heap& h) noexcept { return (h.end - h.begin) / kGrain + 1; }

// The used-list entry of block `a` and its predecessor (0 at the head);
// false when `a` is not on the list.
bool find_used(const Heap& h, quorlan_addr_t a, quorlan_addr_t& prev) noexcept {
  prev = 0;
  uint32_t steps = max_steps(h);
  for (quorlan_addr_t cur = h.cfg->used_list; cur && steps--; cur = at(cur)->next) {
    if (!valid_block(h, cur)) return false;
    if (cur == a) return true;
    prev = cur;
  }
  return false;
}

// The allocated block whose payload is `p`, or null.
ShmBlock* allocated(const Heap& h, void* p, quorlan_addr_t& prev) noexcept {
  if (!p) return nullptr;
  uintptr_t payload = reinterpret_cast<uintptr_t>(p);
  if (payload < h.begin + kHeader || payload >= h.end) return nullptr;
  quorlan_addr_t a = static_cast<quorlan_addr_t>(payload - kHeader);
  if (!valid_block(h, a) || !find_used(h, a, prev)) return nullptr;
  return at(a);
}

void merge_with_next(const Heap& h, ShmBlock* b) noexcept {
  quorlan_addr_t self = quorlan_addr(b);
  if (!valid_block(h, self) || b->next == 0) return;
  if (self + static_cast<uint32_t>(b->size) != b->next || !valid_block(h, b->next)) return;
  ShmBlock* n = at(b->next);
  b->size += n->size;
  b->next = n->next;
}

// Puts block `a` into the free list in address order and merges it with
// the neighbours it touches.
void insert_free(const Heap& h, quorlan_addr_t a) noexcept {
  quorlan_addr_t prev = 0, cur = h.cfg->free_list;
  uint32_t steps = max_steps(h);
  while (cur && cur < a && steps-- && valid_block(h, cur)) {
    prev = cur;
    cur = at(cur)->next;
  }
  at(a)->next = cur;
  if (prev)
    at(prev)->next = a;
  else
    h.cfg->free_list = a;
  merge_with_next(h, at(a));
  if (prev) merge_with_next(h, at(prev));
}

// Best fit: the smallest block of at least `need` bytes; the first (lowest)
// of equal ones, as only a strictly smaller block replaces the kept one.
// An exact fit ends the walk early with the same answer.
quorlan_addr_t best_fit(const Heap& h, uint32_t need, quorlan_addr_t& best_prev) noexcept {
  quorlan_addr_t best = 0, prev = 0;
  uint32_t best_size = UINT32_MAX;
  uint32_t steps = max_steps(h);
  for (quorlan_addr_t cur = h.cfg->free_list; cur && steps--; cur = at(cur)->next) {
    if (!valid_block(h, cur)) break;
    uint32_t size = static_cast<uint32_t>(at(cur)->size);
    if (size >= need && size < best_size) {
      best = cur;
      best_prev = prev;
      best_size = size;
      // Nothing later can be smaller, and equals never replace it.
      if (size == need) break;
    }
    prev = cur;
  }
  return best;
}

}  // namespace

std::optional<size_t> heap_room(quorlan_addr_t a) noexcept {
  Heap h;
  if (!heap(h) || a < quorlan_addr(h.cfg) || a >= h.end) return std::nullopt;
  uint32_t steps = max_steps(h);
  for (quorlan_addr_t cur = h.cfg->used_list; cur && steps--; cur = at(cur)->next) {
    if (!valid_block(h, cur)) return 0;
    const uint64_t end = uint64_t{cur} + static_cast<uint32_t>(at(cur)->size);
    if (a >= cur + kHeader && a < end) return static_cast<size_t>(end - a);
  }
  return 0;
}

}  // namespace quorlan::shm

using namespace quorlan::shm;

extern "C" void* shm_malloc(unsigned size, uint32_t tag) noexcept {
  Heap h;
  if (!heap(h) || h.cfg->free_list == 0) return nullptr;
  // Header plus the size rounded up to the grain, in 64 bits so that no
  // size wraps into a small block.
  uint64_t want = (uint64_t{size ? size : 1u} + kHeader + kGrain - 1) & ~uint64_t{kGrain - 1};
  if (want > h.end - h.begin) return nullptr;
  uint32_t need = static_cast<uint32_t>(want);

  quorlan_addr_t prev = 0;
  quorlan_addr_t chosen = best_fit(h, need, prev);
  if (!chosen) return nullptr;
  ShmBlock* free_block = at(chosen);
  quorlan_addr_t a;
  if (static_cast<uint64_t>(free_block->size) > need + kSplitSlack) {
    // Cut from the end: the free block keeps its place in the list.
    free_block->size -= static_cast<int32_t>(need);
    a = chosen + static_cast<uint32_t>(free_block->size);
  } else {
    need = static_cast<uint32_t>(free_block->size);
    if (prev)
      at(prev)->next = free_block->next;
    else
      h.cfg->free_list = free_block->next;
    a = chosen;
  }
  ShmBlock* b = at(a);
  std::memset(b + 1, 0, need - kHeader);
  b->tag = tag;
  b->refcount = 1;
  b->size = static_cast<int32_t>(need);
  b->next = h.cfg->used_list;
  h.cfg->used_list = a;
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
  quorlan_addr_t prev;
  if (!heap(h)) return;
  ShmBlock* b = allocated(h, p, prev);
  if (b && b->refcount < INT32_MAX) ++b->refcount;
}

extern "C" void shm_free_str(void* p) noexcept {
  Heap h;
  quorlan_addr_t prev;
  if (!heap(h)) return;
  ShmBlock* b = allocated(h, p, prev);
  if (!b) return;
  if (b->refcount > 1) {
    --b->refcount;
    return;
  }
  b->refcount = 0;
  if (prev)
    at(prev)->next = b->next;
  else
    h.cfg->used_list = b->next;
  insert_free(h, quorlan_addr(b));
}

extern "C" void shm_group_str(ShmBlock* block) noexcept {
  Heap h;
  if (heap(h) && block) merge_with_next(h, block);
}
