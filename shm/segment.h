// What the other subsystems read from the attached ConfigSegment: whether
// it is there, a port's record, a text behind a 32-bit address, the room of
// a heap block. One bounds rule holds for all of it: an address taken from
// the segment is followed only as far as the segment reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quorlan/shm.h"

namespace quorlan::shm {

// The ConfigSegment this process has at the fixed address, and its size.
struct Segment {
  ConfigSegment* cfg = nullptr;
  uint32_t size = 0;

  explicit operator bool() const noexcept { return cfg != nullptr; }
  // True when the `len` bytes at `a` lie wholly inside the segment.
  bool contains(uint64_t a, uint64_t len = 1) const noexcept {
    const uint64_t start = quorlan_addr(cfg);
    return cfg && a >= start && len <= size && a - start <= size - len;
  }
};

// The segment shm_init mapped in this process, while ser_shmem still points
// at it (callers of the old interface test and may reset ser_shmem
// themselves); otherwise a segment the process mapped at the fixed address
// on its own, when it carries the magic. Empty when there is neither.
Segment attached() noexcept;

// Record `port` when it lies wholly inside the attached segment. Records
// past the 65 the header declares are reached by their offset.
PortConfig* port_record(int port) noexcept;

// The text at `a`, a text field of `record`. 0 reads as "". An address
// inside the attached segment is read only up to the segment's end (no NUL
// before it reads as ""). A record that lies in the segment points only
// into it: any other address from it reads as "". A caller's own record may
// point at texts of the caller's own, which are read as they stand.
std::string_view text(const void* record, quorlan_addr_t a) noexcept;

// The bytes that may be written at `a`: up to the end of the allocated heap
// block holding it, 0 when no allocated block holds it (the header, a free
// block, a damaged list), nullopt when `a` lies outside the attached
// segment.
std::optional<size_t> heap_room(quorlan_addr_t a) noexcept;

}  // namespace quorlan::shm
