// The _time64 entry points: what a 32-bit program built with 64-bit time
// reaches through the header (quorlan/sensor.h). On 64-bit targets they
// behave exactly like the classic names, which take a 64-bit time there too.
#include <cstdint>

#include "sensor/log_time.h"

namespace ql = quorlan::logs;

extern "C" {

void format_time_for_display_time64(char* buf, int64_t time) noexcept {
  ql::format_time(buf, time);
}

int AddLogFileEntry_time64(int64_t time, unsigned char cause, float value,
                           const char* text) noexcept {
  return ql::publish_event(time, cause, value, text);
}

int AddDataLogFileEntry_time64(unsigned char sensor, int64_t time, uint16_t type, float value,
                               unsigned char fahrenheit, const char* text) noexcept {
  return ql::add_reading(sensor, time, type, value, fahrenheit, text);
}

int AddSensorSyslog_time64(unsigned char /*sensor*/, int facility, int64_t time, uint16_t type,
                           float value, unsigned char fahrenheit, const char* text) noexcept {
  return ql::publish_reading(facility, time, type, value, fahrenheit, text);
}

}  // extern "C"
