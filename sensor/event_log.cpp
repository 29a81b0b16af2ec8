// Reading and removing stored events. Removals hold the log lock across the
// index check and the change; the getter takes none.
#include "sensor/log_internal.h"

namespace {

using quorlan::logs::bounded_count;
using quorlan::logs::log_area;
using quorlan::logs::LogLock;

}  // namespace

extern "C" {

LogFileEntry* GetLogFileEntry(int index) noexcept {
  LogArea* area = log_area();
  if (!area || index < 0 || index >= bounded_count(area->event_state.count)) return nullptr;
  return &area->events[index];
}

int RemoveLogFileEntry(int index) noexcept {
  LogArea* area = log_area();
  if (!area) return 0;
  LogLock lock;
  int count = bounded_count(area->event_state.count);
  if (index < 0 || index >= count) return 0;
  quorlan::logs::remove_slot(area->events, count, index);
  area->event_state.count = count - 1;
  return 1;
}

int RemoveAllLogFileEntries(void) noexcept {
  LogArea* area = log_area();
  if (!area) return 0;
  LogLock lock;
  area->event_state.count = 0;  // the records stay as they are
  return 1;
}

int RemoveBulkLogFileEntries(const int* indexes, int n) noexcept {
  LogArea* area = log_area();
  if (!area) return 0;
  quorlan::logs::BulkPlan plan;
  LogLock lock;
  quorlan::logs::plan_bulk_removal(area->event_state.count, indexes, n, plan);
  if (plan.new_count == plan.old_count) return 1;  // nothing named an entry
  quorlan::logs::apply_bulk_removal(area->events, plan);
  area->event_state.count = plan.new_count;
  return 1;
}

}  // extern "C"
