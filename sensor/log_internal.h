// What the event log and the data log share: the log area as this process
// sees it, the log lock, and the removal of entries from a slot array.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "quorlan/sensor.h"

namespace quorlan::logs {

constexpr int kSlots = QUORLAN_LOG_SLOTS;

// The log area and the two configuration blocks, or null before attaching.
LogArea* log_area() noexcept;
uint8_t* eventlog_block() noexcept;  // 8 bytes
uint8_t* datalog_block() noexcept;   // 12 bytes

// A count read from shared memory, kept within 0 .. kSlots so that no
// operation reaches past the slot array whatever another program stored.
inline int bounded_count(int32_t count) noexcept {
  return count < 0 ? 0 : count > kSlots ? kSlots : count;
}

// The log lock (semaphore 68) for one scope. Both logs take it for every
// change; it is never held together with another lock.
void lock_logs() noexcept;
void unlock_logs() noexcept;

class LogLock {
 public:
  LogLock() noexcept { lock_logs(); }
  ~LogLock() { unlock_logs(); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
};

// Removes the entry at `index` of slots[0 .. count): the later entries move
// down one slot in order; the last slot keeps its old bytes.
template <class T>
void remove_slot(T* slots, int count, int index) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  if (index + 1 < count)
    std::memmove(&slots[index], &slots[index + 1],
                 sizeof(T) * static_cast<size_t>(count - index - 1));
}

// The outcome of removing a list of positions one by one, from the list's
// last element to its first, each checked against the count at its turn.
// Worked out without moving anything, so that applying it moves each record
// at most once.
struct BulkPlan {
  int old_count = 0;
  int new_count = 0;
  bool removed[kSlots] = {};
  // After the walk, slot s in new_count .. old_count-1 holds the entry that
  // was last when the count was s + 1 (the walk never writes it afterwards):
  // the original position of that entry.
  int16_t tail_source[kSlots] = {};
};

void plan_bulk_removal(int count, const int* positions, int n, BulkPlan& plan) noexcept;

// Leaves slots[0 .. old_count) byte for byte as the one-by-one walk would:
// the survivors moved down in order, then the tail slots.
template <class T>
void apply_bulk_removal(T* slots, const BulkPlan& plan) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  int dst = 0;
  for (int i = 0; i < plan.old_count;) {
    if (plan.removed[i]) {
      ++i;
      continue;
    }
    int end = i;
    while (end < plan.old_count && !plan.removed[end]) ++end;
    if (dst == i) {
      // Nothing removed before this run: it stays where it is.
    } else if (end - i == 1) {
      std::memcpy(&slots[dst], &slots[i], sizeof(T));  // distinct slots; inlined
    } else {
      std::memmove(&slots[dst], &slots[i], sizeof(T) * static_cast<size_t>(end - i));
    }
    dst += end - i;
    i = end;
  }
  // Every tail source lies at or after its slot and beyond new_count, where
  // neither the moves above nor the earlier tail copies wrote.
  for (int s = plan.new_count; s < plan.old_count; ++s)
    if (plan.tail_source[s] != s) std::memcpy(&slots[s], &slots[plan.tail_source[s]], sizeof(T));
}

}  // namespace quorlan::logs
