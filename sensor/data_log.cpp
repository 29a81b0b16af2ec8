// The sensor data log in the shared log area: up to 1000 readings, the
// full-log policy, the position-to-slot mapping of a wrapped log, removals
// and the nearly-full alert.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/text.h"
#include "quorlan/sensor.h"
#include "sensor/log_internal.h"
#include "sensor/log_time.h"
#include "sensor/sensor_internal.h"

namespace quorlan::sensor {
namespace {

using logs::kSlots;
using logs::LogLock;
constexpr int kAlertAbove = 900;  // more entries than this raise the alert once
constexpr uint8_t kStop = 0;
constexpr uint8_t kRestart = 1;
constexpr uint8_t kWrap = 2;  // only this value maps positions round the ring
constexpr unsigned char kNearlyFull[4] = {1, 15, 0, 0};

LogArea* area() noexcept { return logs::log_area(); }
bool attached() noexcept { return logs::log_area() && logs::datalog_block(); }
uint8_t policy() noexcept { return shm::load_once(logs::datalog_block()[0]); }

// The state block and the policy byte are shared with other programs: each
// operation reads them once, pulls counters outside their ranges back, and
// uses only these copies.
struct Counters {
  int next_slot;
  int count;
  uint8_t policy;
};
Counters read_counters(const DataLogState& s) noexcept {
  return {logs::read_bounded(s.next_slot), logs::read_bounded(s.count), policy()};
}

// The slot that holds position 0, the oldest entry.
int first_slot(Counters c) noexcept {
  return c.policy == kWrap && c.count == kSlots ? c.next_slot % kSlots : 0;
}

// The positional read is the hot path of every program that lists the log:
// the pointers and the state are each read once, and the policy and the
// next slot only when the log is full. A count outside 0 .. kSlots reads as
// its nearest bound, as everywhere.
DataLogFileEntry* at_position(int position) noexcept {
  LogArea* a = logs::log_area();
  if (!a) return nullptr;
  const int32_t count = shm::load_once(a->data_state.count);
  if (position < 0 || position >= count || position >= kSlots) return nullptr;
  const uint8_t* conf = logs::datalog_block();
  if (count < kSlots || !conf || shm::load_once(conf[0]) != kWrap) return &a->data[position];
  // next_slot is at most kSlots and position below it: one wrap at most.
  int slot = logs::read_bounded(a->data_state.next_slot) + position;
  if (slot >= kSlots) slot -= kSlots;
  return &a->data[slot];
}

// Under the lock. Answers the slot written, or -1 when the stop policy
// refused the entry; `alert` tells whether the nearly-full alert is due.
int add_locked(const DataLogFileEntry& entry, bool& alert) noexcept {
  DataLogState& s = area()->data_state;
  Counters c = read_counters(s);
  if (c.next_slot >= kSlots) {
    c.count = kSlots;
    switch (c.policy) {
      case kStop: shm::store_once(s.count, c.count); return -1;
      case kRestart:
        c.count = 0;
        c.next_slot = 0;
        break;
      default:  // wrap: the oldest entry is overwritten
        c.next_slot = 0;
        break;
    }
  }
  if (c.count < kSlots) ++c.count;
  area()->data[c.next_slot] = entry;
  ++c.next_slot;
  shm::store_once(s.next_slot, c.next_slot);
  shm::store_once(s.count, c.count);
  if (c.count > kAlertAbove && !shm::load_once(s.full_alert_sent)) {
    shm::store_once(s.full_alert_sent, 1);
    shm::store_once(s.full_alert_time, entry.time);
    alert = true;
  } else if (c.count <= kAlertAbove) {
    shm::store_once(s.full_alert_sent, 0);
  }
  return c.next_slot - 1;
}

// A wrapped log's survivors put oldest first into slots 0 .. new_count-1,
// the cheaper of two ways by the records each moves: the ring rotated in
// place through a scratch copy of its shorter part and the survivors then
// moved down, or each run of survivors gathered into a scratch copy of the
// whole log and copied back. Without memory for the scratch, the ring is
// rotated record by record.
void reorder_wrapped(DataLogFileEntry* slots, int first, const logs::BulkPlan& plan) noexcept {
  constexpr size_t kRec = sizeof(DataLogFileEntry);
  const int shorter = std::min(first, kSlots - first);
  const int rotate_cost = kSlots + shorter + (plan.old_count - plan.first_removed);
  const bool gather = 2 * plan.new_count < rotate_cost;
  std::unique_ptr<DataLogFileEntry[]> scratch(
      new (std::nothrow) DataLogFileEntry[gather ? plan.new_count : shorter]);
  if (!scratch) {
    std::rotate(slots, slots + first, slots + kSlots);
    logs::apply_bulk_removal(slots, plan);
    return;
  }
  if (!gather) {
    if (first <= kSlots - first) {
      std::memcpy(scratch.get(), slots, kRec * first);
      std::memmove(slots, slots + first, kRec * (kSlots - first));
      std::memcpy(slots + (kSlots - first), scratch.get(), kRec * first);
    } else {
      std::memcpy(scratch.get(), slots + first, kRec * shorter);
      std::memmove(slots + shorter, slots, kRec * first);
      std::memcpy(slots, scratch.get(), kRec * shorter);
    }
    logs::apply_bulk_removal(slots, plan);
    return;
  }
  int kept = 0;
  // Positions from .. from+n-1 lie in slots first+from ..., which may wrap
  // past the array's end once.
  auto copy_run = [&](int from, int n) {
    const int slot = (first + from) % kSlots;
    const int before_end = std::min(n, kSlots - slot);
    std::memcpy(&scratch[kept], &slots[slot], kRec * before_end);
    if (n > before_end)
      std::memcpy(&scratch[kept + before_end], &slots[0], kRec * (n - before_end));
    kept += n;
  };
  if (plan.first_removed > 0) copy_run(0, plan.first_removed);
  logs::for_each_survivor_run(plan, copy_run);
  std::memcpy(slots, scratch.get(), kRec * static_cast<size_t>(kept));
}

// Under the lock. Removes the positions as if removed one by one from the
// list's last element to its first, each checked against the count at its
// moment. A wrapped log is put back in slot order (oldest in slot 0) as
// its survivors are gathered: its remaining entries then still read oldest
// first and the next add fills the freed slot.
void remove_locked(Counters c, const int* positions, int n) noexcept {
  DataLogState& s = area()->data_state;
  logs::BulkPlan plan;
  logs::plan_bulk_removal(c.count, positions, n, plan);
  if (plan.new_count == plan.old_count) return;
  DataLogFileEntry* slots = area()->data;
  if (int first = first_slot(c))
    reorder_wrapped(slots, first, plan);
  else
    logs::apply_bulk_removal(slots, plan);
  shm::store_once(s.count, plan.new_count);
  shm::store_once(s.next_slot, plan.new_count);
}

DataLogFileEntry make_entry(unsigned char sensor, int64_t time, uint16_t type, float value,
                            unsigned char fahrenheit, const char* text) noexcept {
  DataLogFileEntry e{};
  e.sensor = sensor;
  e.time = logs::stored_time(time);
  e.type = type;
  e.value = value;
  e.fahrenheit = fahrenheit;
  base::copy_text(e.text, sizeof e.text, base::view(text));
  return e;
}

}  // namespace
}  // namespace quorlan::sensor

namespace qs = quorlan::sensor;

namespace quorlan::logs {

int add_reading(unsigned char sensor, int64_t time, uint16_t type, float value,
                unsigned char fahrenheit, const char* text) noexcept {
  if (!qs::attached()) return 0;
  DataLogFileEntry entry = qs::make_entry(sensor, time, type, value, fahrenheit, text);
  bool alert = false;
  int slot;
  {
    qs::LogLock lock;
    slot = qs::add_locked(entry, alert);
  }
  // Sent after the lock is released: the pipe is never opened while other
  // programs wait for the log.
  if (alert) qs::send_alert(qs::kNearlyFull);
  return slot < 0 ? 0 : slot;
}

}  // namespace quorlan::logs

extern "C" {

int AddDataLogFileEntry(unsigned char sensor, time_t time, uint16_t type, float value,
                        unsigned char fahrenheit, const char* text) noexcept {
  return quorlan::logs::add_reading(sensor, time, type, value, fahrenheit, text);
}

DataLogFileEntry* GetDataLogFileEntry(int position) noexcept { return qs::at_position(position); }

DataLogFileEntry* GetDataLogFileEntry_raw(int slot) noexcept {
  if (!qs::attached()) return nullptr;
  qs::Counters c = qs::read_counters(qs::area()->data_state);
  return slot >= 0 && slot < c.count ? &qs::area()->data[slot] : nullptr;
}

int RemoveDataLogFileEntry(int position) noexcept {
  if (!qs::attached()) return 0;
  qs::LogLock lock;
  qs::Counters c = qs::read_counters(qs::area()->data_state);
  if (position < 0 || position >= c.count) return 0;
  qs::remove_locked(c, &position, 1);
  return 1;
}

int RemoveBulkDataLogFileEntries(const int* positions, int n) noexcept {
  if (!qs::attached() || !positions || n <= 0) return 1;
  qs::LogLock lock;
  qs::remove_locked(qs::read_counters(qs::area()->data_state), positions, n);
  return 1;
}

int RemoveAllDataLogFileEntries(void) noexcept {
  if (!qs::attached()) return 1;
  qs::LogLock lock;
  quorlan::shm::store_once(qs::area()->data_state.count, 0);
  quorlan::shm::store_once(qs::area()->data_state.next_slot, 0);
  return 1;
}

}  // extern "C"
