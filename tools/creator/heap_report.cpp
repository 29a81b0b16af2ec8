// Reading the shared heap back: the blocks of both lists and the checks of
// every invariant the allocator keeps. Nothing here trusts an address it
// has not checked, so a damaged heap is reported, never followed.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/creator/creator.h"

namespace quorlan::creator {
namespace {

// Gives inspect_heap its picture of the shared heap. One Walker follows the free list and then the
// used list, copying each block it accepts into the report, and only then sorts the copies by
// address to see whether they tile the heap. A structural fault ends the walk of that list, while
// a bad count or order is noted and the walk goes on. Both walks share the set of seen addresses,
// so a block found on both lists is reported as listed twice.
constexpr uint32_t kGrain = 16;
constexpr uint32_t kMinBlock = 32;

std::string hex(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", a);
  return buf;
}

class Walker {
 public:
  Walker(HeapReport& r) : r_(r) {}

  // Collects one list; false when it is broken (the problem is recorded).
  void walk(quorlan_addr_t head, bool used) {
    const char* list = used ? "used list" : "free list";
    uint32_t prev = 0;
    // No block is smaller than 32 bytes, so the heap size caps the visits: 1024 bytes allow 1024 /
    // 32 + 1 = 33 before the walk gives up.
    size_t limit = (r_.end - r_.begin) / kMinBlock + 1;
    for (quorlan_addr_t a = head; a;) {
      if (limit-- == 0) return problem(std::string(list) + ": more blocks than fit (a cycle?)");
      // The range test comes first because the subtractions after it are unsigned and would wrap
      // for an address outside the heap. At least 16 bytes must remain before the block header is
      // read.
      if (a < r_.begin || a >= r_.end || (a - r_.begin) % kGrain != 0 || r_.end - a < 16)
        return problem(std::string(list) + ": block " + hex(a) + " is off the heap grid");
      const ShmBlock& b = *static_cast<const ShmBlock*>(quorlan_ptr(a));
      // The size is signed, so a negative one fails the first comparison and never reaches the
      // cast as a huge number.
      if (b.size < static_cast<int32_t>(kMinBlock) || b.size % kGrain != 0 ||
          static_cast<uint32_t>(b.size) > r_.end - a)
        return problem(std::string(list) + ": block " + hex(a) + " has size " +
                       std::to_string(b.size));
      if (!seen_.insert(a).second)
        return problem(std::string(list) + ": block " + hex(a) + " is listed twice");
      if (used && b.refcount <= 0)
        problem("used block " + hex(a) + " has count " + std::to_string(b.refcount));
      // Only the free list must be ordered. A free block at offset 0 of size 64 followed by one at
      // offset 64 is reported, as the two should be one.
      if (!used && prev) {
        if (a <= prev)
          problem("free list out of address order at " + hex(a));
        else if (prev_end_ == a)
          problem("free blocks " + hex(prev) + " and " + hex(a) + " touch");
      }
      r_.blocks.push_back({a, static_cast<uint32_t>(b.size), b.refcount, b.tag, used});
      (used ? r_.used_blocks : r_.free_blocks)++;
      (used ? r_.used_bytes : r_.free_bytes) += static_cast<uint32_t>(b.size);
      if (!used) r_.largest_free = std::max(r_.largest_free, static_cast<uint32_t>(b.size));
      prev = a;
      prev_end_ = a + static_cast<uint32_t>(b.size);
      a = b.next;
    }
  }

  void check_tiling() {
    std::sort(r_.blocks.begin(), r_.blocks.end(),
              [](const BlockInfo& x, const BlockInfo& y) { return x.address < y.address; });
    uint32_t expect = r_.begin;
    for (const auto& b : r_.blocks) {
      if (b.address != expect) {
        problem(b.address > expect
                    ? "bytes " + hex(expect) + " to " + hex(b.address) + " belong to no block"
                    : "block " + hex(b.address) + " overlaps its predecessor");
      }
      // Continues from this block's own end even after a mismatch, so one gap is reported once
      // instead of at every later block.
      expect = b.address + b.size;
    }
    // Blocks left out because a walk stopped early show up here, or as gaps above.
    if (expect != r_.end)
      problem("the blocks end at " + hex(expect) + ", the heap at " + hex(r_.end));
  }

  void problem(std::string text) { r_.problems.push_back(std::move(text)); }

 private:
  HeapReport& r_;
  std::set<uint32_t> seen_;
  uint32_t prev_end_ = 0;
};

}  // namespace

HeapReport inspect_heap(const ConfigSegment& cfg, uint32_t segment_size) {
  HeapReport r;
  r.begin = quorlan_addr(&cfg) + QUORLAN_CFG_HEADER_SIZE;
  // A segment smaller than its header gives an empty heap; without the maximum, end would lie
  // below begin and the sizes would wrap.
  r.end = quorlan_addr(&cfg) + std::max<uint32_t>(segment_size, QUORLAN_CFG_HEADER_SIZE);
  Walker w(r);
  w.walk(cfg.free_list, false);
  w.walk(cfg.used_list, true);
  w.check_tiling();
  // Free blocks of 96 and 32 bytes give 1 - 96/128 = 0.25.
  if (r.free_bytes) r.fragmentation = 1.0 - double(r.largest_free) / double(r.free_bytes);
  return r;
}

}  // namespace quorlan::creator
