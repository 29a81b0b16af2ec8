// The sensor data log in the shared log area: up to 1000 readings, the
// full-log policy, the position-to-slot mapping of a wrapped log, removals
// and the nearly-full alert.
#include <algorithm>
#include <cstring>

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

DataLogFileEntry* at_position(int position) noexcept {
  if (!attached()) return nullptr;
  Counters c = read_counters(area()->data_state);
  if (position < 0 || position >= c.count) return nullptr;
  return &area()->data[(first_slot(c) + position) % kSlots];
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

// Under the lock. Removes the positions as if removed one by one from the
// list's last element to its first, each checked against the count at its
// moment. A wrapped log is first put back in slot order (oldest in slot 0):
// its remaining entries then still read oldest first and the next add fills
// the freed slot.
void remove_locked(Counters c, const int* positions, int n) noexcept {
  DataLogState& s = area()->data_state;
  logs::BulkPlan plan;
  logs::plan_bulk_removal(c.count, positions, n, plan);
  if (plan.new_count == plan.old_count) return;
  DataLogFileEntry* slots = area()->data;
  if (int first = first_slot(c)) std::rotate(slots, slots + first, slots + kSlots);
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
