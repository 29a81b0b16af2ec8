// Start-up defaults of the two logs, set by the program that starts the
// unit. Neither takes the log lock: nothing else runs yet.
#include <syslog.h>

#include "quorlan/log.h"
#include "sensor/log_internal.h"

namespace {

constexpr const char* kUnitTag = "Zazi Zazuvir";
constexpr int kUnitLogOptions = 10;  // recorded by the front end, not applied
constexpr uint8_t kPolicyWrap = 2;

}  // namespace

extern "C" {

void InitLogConfig(void) noexcept {
  nopenlog(kUnitTag, kUnitLogOptions, LOG_LOCAL0);
  // Only the bytes below are ours; the others belong to other programs.
  if (uint8_t* ev = quorlan::logs::eventlog_block()) {
    ev[1] = 1;
    for (int i = 2; i <= 7; ++i) ev[i] = 0;
  }
  if (uint8_t* dl = quorlan::logs::datalog_block()) {
    dl[0] = kPolicyWrap;
    dl[1] = 1;
    dl[2] = 0;
    dl[3] = 0;
    for (int i = 5; i <= 10; ++i) dl[i] = 0;
  }
}

void InitLogFile(int count) noexcept {
  LogArea* area = quorlan::logs::log_area();
  if (!area) return;
  area->event_state.count = quorlan::logs::bounded_count(count);
  area->event_state.status1 = 1;
  area->event_state.status2 = 0;
  // The nearly-full alert state survives: it clears at the next add.
  area->data_state.next_slot = 0;
  area->data_state.status1 = 1;
  area->data_state.status2 = 0;
  area->data_state.count = 0;
}

}  // extern "C"
