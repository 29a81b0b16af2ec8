// Users' answers to sensor alarms, recorded in the sensor table and reported
// as events.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "quorlan/sensor.h"
#include "sensor/sensor_internal.h"

namespace quorlan::sensor {
namespace {

// The longest message: a 79-character description, a one-digit connector
// and a 71-character user name. Longer user names are cut.
constexpr size_t kMessageSize = 204;

constexpr unsigned char kCauseAcknowledged = QUORLAN_CAUSE_ALARM_ACKNOWLEDGED;
constexpr unsigned char kCauseDismissed = QUORLAN_CAUSE_ALARM_DISMISSED;

// Builds the event text for place `index` with one of the three fixed
// formats and reports it.
void report(int index, const SensorEntry& e, const char* action, unsigned char cause,
            const char* user) noexcept {
  char message[kMessageSize];
  int description = static_cast<int>(strnlen(e.description, sizeof e.description));
  std::snprintf(message, sizeof message, "Sensor: \"%.*s\" (Connector %d): %s by user %s",
                description, e.description, GetSensorRJ45Connector(index), action,
                user ? user : "");
  AddLogFileEntry(std::time(nullptr), cause, 0.0f, message);
}

}  // namespace

}  // namespace quorlan::sensor

extern "C" {

void SensorHandleAlert(int index, int action, const char* user) noexcept {
  SensorEntry* e = quorlan::sensor::entry_at(index);
  if (!e) return;
  if (action == 1)
    quorlan::sensor::report(index, *e, "Alarm acknowledged", quorlan::sensor::kCauseAcknowledged,
                            user);
  else if (action == 2)
    quorlan::sensor::report(index, *e, "Alarm dismissed", quorlan::sensor::kCauseDismissed, user);
  e->user_action = static_cast<uint8_t>(action);
}

void SensorClearRecords(int index, const char* user) noexcept {
  SensorEntry* e = quorlan::sensor::entry_at(index);
  if (!e) return;
  quorlan::sensor::report(index, *e, "Records Cleared", quorlan::sensor::kCauseDismissed, user);
  // The low record starts above and the high record below any reading, so
  // the next reading replaces both.
  e->rec1_value = 0.0f;
  e->rec2_value = 10000.0f;
  e->rec3_value = -100.0f;
  e->rec1_word = e->rec2_word = e->rec3_word = 0;
}

}  // extern "C"
