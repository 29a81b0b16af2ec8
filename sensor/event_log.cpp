// Reading and removing stored events. Removals hold the log lock across the
// index check and the change; the getter takes none. The count is read
// once per operation (any program may write it) and only that copy is
// checked and used.
#include "sensor/log_internal.h"

namespace {

using quorlan::logs::log_area;
using quorlan::logs::LogLock;
using quorlan::logs::read_bounded;
using quorlan::shm::load_once;
using quorlan::shm::store_once;

}  // namespace

extern "C" {

LogFileEntry* GetLogFileEntry(int index) noexcept {
  LogArea* area = log_area();
  if (!area || index < 0 || index >= read_bounded(area->event_state.count)) return nullptr;
  return &area->events[index];
}

int RemoveLogFileEntry(int index) noexcept {
  LogArea* area = log_area();
  if (!area) return 0;
  LogLock lock;
  const int count = read_bounded(area->event_state.count);
  if (index < 0 || index >= count) return 0;
  quorlan::logs::remove_slot(area->events, count, index);
  store_once(area->event_state.count, count - 1);
  return 1;
}

// With no log attached there is nothing to remove: the answer is still
// the 1 these two always give.
int RemoveAllLogFileEntries(void) noexcept {
  LogArea* area = log_area();
  if (!area) return 1;
  LogLock lock;
  store_once(area->event_state.count, 0);  // the records stay as they are
  return 1;
}

int RemoveBulkLogFileEntries(const int* indexes, int n) noexcept {
  LogArea* area = log_area();
  if (!area) return 1;
  quorlan::logs::BulkPlan plan;
  LogLock lock;
  quorlan::logs::plan_bulk_removal(load_once(area->event_state.count), indexes, n, plan);
  if (plan.new_count == plan.old_count) return 1;  // nothing named an entry
  quorlan::logs::apply_bulk_removal(area->events, plan);
  store_once(area->event_state.count, plan.new_count);
  return 1;
}

}  // extern "C"
