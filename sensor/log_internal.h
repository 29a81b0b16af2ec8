// What the event log and the data log share: the log area as this process
// sees it, the log lock, and the removal of entries from a slot array.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "shm/segment.h"

namespace quorlan::logs {

constexpr int kSlots = QUORLAN_LOG_SLOTS;

// The log area and the two configuration blocks, or null before attaching:
// the pointers attaching set in this process (inline, as every read of a
// log goes through them).
inline LogArea* log_area() noexcept { return mylog; }
inline uint8_t* eventlog_block() noexcept { return eventlog_config; }  // 8 bytes
inline uint8_t* datalog_block() noexcept { return datalog_config; }    // 12 bytes

// A count read from shared memory, kept within 0 .. kSlots so that no
// operation reaches past the slot array whatever another program stored.
inline int bounded_count(int32_t count) noexcept {
  return count < 0 ? 0 : count > kSlots ? kSlots : count;
}

// A count or index of a state block, read once (shm/segment.h) and
// bounded: the one copy an operation uses.
inline int read_bounded(const int32_t& word) noexcept {
  return bounded_count(shm::load_once(word));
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
// Worked out without moving anything, so that applying it moves each
// surviving record at most once.
struct BulkPlan {
  int old_count = 0;
  int new_count = 0;
  int first_removed = 0;  // old_count when nothing is removed
  bool removed[kSlots] = {};
};

void plan_bulk_removal(int count, const int* positions, int n, BulkPlan& plan) noexcept;

// Calls fn(from, n) for each run of neighbouring survivors at or after the
// first removed position, in order: positions from .. from+n-1 survive.
template <class Fn>
void for_each_survivor_run(const BulkPlan& plan, Fn&& fn) noexcept {
  const int end_all = plan.old_count;
  int i = plan.first_removed;
  while (i < end_all) {
    while (i < end_all && plan.removed[i]) ++i;
    if (i == end_all) break;
    const void* next = std::memchr(&plan.removed[i], true, static_cast<size_t>(end_all - i));
    const int end =
        next ? static_cast<int>(static_cast<const bool*>(next) - plan.removed) : end_all;
    fn(i, end - i);
    i = end;
  }
}

// Moves the survivors of slots[0 .. old_count) down in order, one run of
// neighbours at a time: slots 0 .. new_count-1 then hold what the
// one-by-one walk leaves there. Slots from new_count on are not entries and
// keep whatever bytes they had.
template <class T>
void apply_bulk_removal(T* slots, const BulkPlan& plan) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  int dst = plan.first_removed;
  for_each_survivor_run(plan, [&](int from, int n) {
    if (n == 1)
      std::memcpy(&slots[dst], &slots[from], sizeof(T));  // distinct slots; inlined
    else
      std::memmove(&slots[dst], &slots[from], sizeof(T) * static_cast<size_t>(n));
    dst += n;
  });
}

}  // namespace quorlan::logs
