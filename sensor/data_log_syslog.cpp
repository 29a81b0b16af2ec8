// One sensor reading as a syslog line under a facility chosen per call.
#include <syslog.h>

#include <cstring>

#include "quorlan/log.h"
#include "quorlan/sensor.h"
#include "sensor/log_time.h"

namespace {

// Index 0..7 selects local0..local7; anything else local1.
int facility_of(int index) noexcept {
  static constexpr int kLocal[8] = {LOG_LOCAL0, LOG_LOCAL1, LOG_LOCAL2, LOG_LOCAL3,
                                    LOG_LOCAL4, LOG_LOCAL5, LOG_LOCAL6, LOG_LOCAL7};
  return index >= 0 && index < 8 ? kLocal[index] : LOG_LOCAL1;
}

}  // namespace

namespace quorlan::logs {

int publish_reading(int facility, int64_t time, uint16_t type, float value,
                    unsigned char fahrenheit, const char* text) noexcept {
  char when[QUORLAN_TIME_TEXT_SIZE];
  format_time(when, time);
  char reading[QUORLAN_VALUE_TEXT_SIZE];
  GetValueString(reading, value, type, fahrenheit, 1);
  // A user-defined type is named by a place's custom_name, which another
  // program fills: never read past that field.
  const char* name = GetTypeString(type, -1);
  int name_len = static_cast<int>(strnlen(name, QUORLAN_SENSOR_CUSTOM_NAME_SIZE));
  nportsyslog(LOG_INFO, facility_of(facility), "%s\t%.*s\t%s\t%s\r\n", when, name_len, name,
              reading, text ? text : "");
  return 0;
}

}  // namespace quorlan::logs

extern "C" int AddSensorSyslog(unsigned char /*sensor*/, int facility, time_t time, uint16_t type,
                               float value, unsigned char fahrenheit, const char* text) noexcept {
  return quorlan::logs::publish_reading(facility, time, type, value, fahrenheit, text);
}
