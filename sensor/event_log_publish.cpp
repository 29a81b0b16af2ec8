// Publishing a new event: one syslog line; the stored log is another
// program's to append to.
#include <syslog.h>

#include "base/text.h"
#include "quorlan/log.h"
#include "quorlan/sensor.h"

extern "C" QUORLAN_API int AddLogFileEntry(time_t time, unsigned char cause, float value,
                                           const char* text) noexcept {
  char when[100];
  char why[42];
  char what[QUORLAN_VALUE_TEXT_SIZE];
  format_time_for_display(when, time);
  GetLogFileCause(why, cause);
  GetLogFileValue(what, cause, value);
  // The caller's text is an argument, never part of the format.
  nsyslog(LOG_NOTICE, "%s\t%s\t%s\t%s\r\n", when, why, what, text ? text : "");
  return 1;
}
