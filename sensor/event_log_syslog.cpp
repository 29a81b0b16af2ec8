// Publishing a new event: one syslog line; the stored log is another
// program's to append to.
#include <syslog.h>

#include "quorlan/log.h"
#include "quorlan/sensor.h"
#include "sensor/log_time.h"

namespace quorlan::logs {

int publish_event(int64_t time, unsigned char cause, float value, const char* text) noexcept {
  char when[100];
  char why[42];
  char what[QUORLAN_VALUE_TEXT_SIZE];
  format_time(when, time);
  GetLogFileCause(why, cause);
  GetLogFileValue(what, cause, value);
  // The caller's text is an argument, never part of the format.
  nsyslog(LOG_NOTICE, "%s\t%s\t%s\t%s\r\n", when, why, what, text ? text : "");
  return 1;
}

}  // namespace quorlan::logs

extern "C" int AddLogFileEntry(time_t time, unsigned char cause, float value,
                               const char* text) noexcept {
  return quorlan::logs::publish_event(time, cause, value, text);
}
