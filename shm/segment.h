// What the other subsystems read from the attached ConfigSegment: whether
// it is there, a port's record, a text behind a 32-bit address, the room of
// a heap block. One bounds rule holds for all of it: an address taken from
// the segment is followed only as far as the segment reaches.
//
// Any process may write the segments at any moment, so the rule has a
// second half: a word of a shared segment (a heap header or list head, a
// log count or index, an address, an identifier) is read once, with
// load_once(), into a local; the local is checked and only the checked
// copy is used from then on, never the word again. A plain read could be
// repeated by the compiler after the check; the relaxed atomic load
// cannot. A text is measured once (text() below); its bytes may still
// change under the view, so a caller that checks a text before acting on
// it copies it first (text_copy()) and acts on the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "quorlan/shm.h"

namespace quorlan::shm {

// One read of a shared word, which the compiler may not repeat or split.
template <class T>
inline T load_once(const T& word) noexcept {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

// One write of a shared word, whole.
template <class T, class V>
inline void store_once(T& word, V value) noexcept {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  __atomic_store_n(&word, static_cast<T>(value), __ATOMIC_RELAXED);
}

// The ConfigSegment this process has at the fixed address, and its size.
struct Segment {
  ConfigSegment* cfg = nullptr;
  uint32_t size = 0;
  int id = -1;  // its System V identifier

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

// The same text copied out of the segment at one moment: what a caller
// checks and then uses. Empty when no memory is left for the copy.
std::string text_copy(const void* record, quorlan_addr_t a) noexcept;

// The bytes that may be written at `a`: up to the end of the allocated heap
// block holding it, 0 when no allocated block holds it (the header, a free
// block, a damaged list), nullopt when `a` lies outside the attached
// segment.
std::optional<size_t> heap_room(quorlan_addr_t a) noexcept;

}  // namespace quorlan::shm
