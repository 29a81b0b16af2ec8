// The registered sensor table: field access, type codes per channel, the
// RJ45 connectors, type numbers and the integer scaling for SNMP.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "quorlan/sensor.h"
#include "sensor/sensor_internal.h"
#include "sensor/sensor_types.h"

extern "C" {
// One code a line, the contact sensors' plain numbers together.
// clang-format off
const int32_t sensor_type_id[QUORLAN_SENSOR_TYPE_NUMBERS] = {
    QUORLAN_SENSOR_UNDEFINED,
    QUORLAN_SENSOR_TEMPERATURE,
    QUORLAN_SENSOR_HUMIDITY,
    QUORLAN_SENSOR_TEMPERATURE_COMBO,
    QUORLAN_SENSOR_HUMIDITY_COMBO,
    QUORLAN_SENSOR_DUAL_TEMP_HUMIDITY,
    QUORLAN_SENSOR_VOLTAGE,
    QUORLAN_SENSOR_LOW_VOLTAGE,
    QUORLAN_SENSOR_CURRENT,
    QUORLAN_SENSOR_AC_VOLTAGE,
    QUORLAN_SENSOR_P_AC_VOLTAGE,
    QUORLAN_SENSOR_P_POWER,
    QUORLAN_SENSOR_WATER,
    10, 11, 12, 13, 14, 15, 16, 17,  // the contact sensors up to the dry contact
    QUORLAN_SENSOR_DRY_CONTACT,
    19,
    QUORLAN_SENSOR_IP_DEVICE,
    21};
// clang-format on
}

namespace quorlan::sensor {

// The state is created empty on first use and shared by every lookup in the process. No lock
// guards it here.
SensorTableState& table_state() noexcept {
  static SensorTableState state;
  return state;
}

// Returns a pointer into the caller's own array, so writes through it change the registered table.
// A negative size makes every index fail the range test.
SensorEntry* entry_at(int index) noexcept {
  const SensorTableState& s = table_state();
  if (!s.list || index < 0 || index >= s.size) return nullptr;
  return s.list + index;
}

namespace {

// Places 3.. are module channels; (index - 3) even is a module's first channel.
bool first_channel(int index) noexcept { return (index - 3) % 2 == 0; }

void set_flag(SensorEntry* e, uint8_t bit, int on) noexcept {
  if (!e) return;
  // The other flag bits are kept. The cast is needed because the bit operators work in int.
  e->flags = static_cast<uint8_t>(on ? (e->flags | bit) : (e->flags & ~bit));
}

int get_flag(const SensorEntry* e, uint8_t bit) noexcept { return e && (e->flags & bit) ? 1 : 0; }

// The first connector's channel is place 3, the second's place 5.
bool connector_free(int connector) noexcept {
  const SensorEntry* e = entry_at(2 * connector + 3);
  // A place missing from the table counts as free, as does one that is not present or has type 0.
  return !e || e->present == 0 || e->type == 0;
}

int snmp_scale(int index, uint16_t code) noexcept {
  const SensorType* type = sensor_type(code);
  // A code without a row gets factor 1, so its reading is just truncated to an integer.
  return type ? type->snmp_scale[place_parity(index)] : 1;
}

// value * scale in single precision, truncated toward zero. Values beyond
// the int range (and NaN) saturate rather than invoke undefined behaviour.
int scaled_int(float value, int scale) noexcept {
  float product = value * static_cast<float>(scale);
  // NaN fails both range tests below, so it has to be caught before the cast; it yields 0.
  if (std::isnan(product)) return 0;
  // The limit is 2^31 because a float cannot hold 2147483647 exactly. Below it the cast is defined
  // and drops the fraction: 21.57 with factor 10 gives 215.
  if (product >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (product <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(product);
}

}  // namespace
}  // namespace quorlan::sensor

using quorlan::sensor::entry_at;

extern "C" {

// The array is kept by pointer, not copied: it must outlive every later call that looks up a
// place. A null list makes all lookups answer null.
void SetSensorList(int count, SensorEntry* list) noexcept {
  auto& s = quorlan::sensor::table_state();
  s.size = count;
  s.list = list;
}

// A number outside 0 to 23 gets the first code, the undefined type, rather than an error.
uint32_t get_sensor_id(int number) noexcept {
  if (number < 0 || number > 23) return static_cast<uint32_t>(sensor_type_id[0]);
  return static_cast<uint32_t>(sensor_type_id[number]);
}

// The inverse of get_sensor_id for the codes found in the list. The internal sensors borrow
// numbers instead, so they don't survive a round trip: internal temperature gives 1, and 1 gives
// back the ordinary temperature code.
int get_sensor_type_no(int code) noexcept {
  switch (code) {
    case QUORLAN_SENSOR_INTERNAL_FAN: return 23;
    case QUORLAN_SENSOR_INTERNAL_POWER: return 22;
    case QUORLAN_SENSOR_INTERNAL_TEMPERATURE: return 1;
    default: break;
  }
  for (int n = 0; n <= 23; ++n)
    if (sensor_type_id[n] == code) return n;
  // An unknown code gives 0, the same answer as the undefined type.
  return 0;
}

uint32_t GetSensorType(unsigned char index) noexcept {
  const SensorEntry* e = entry_at(index);
  if (!e) return 0;
  // Both places of a dual module store the same code, so the place decides what is reported: with
  // the dual temperature and humidity code, place 3 answers temperature and place 4 humidity.
  bool first = quorlan::sensor::first_channel(index);
  switch (e->type) {
    case QUORLAN_SENSOR_DUAL_TEMP_HUMIDITY:
      return first ? QUORLAN_SENSOR_TEMPERATURE_COMBO : QUORLAN_SENSOR_HUMIDITY_COMBO;
    case QUORLAN_SENSOR_DUAL_P_POWER:
      return first ? QUORLAN_SENSOR_P_POWER : QUORLAN_SENSOR_P_AC_VOLTAGE;
    default: return e->type;
  }
}

// Gives the table's own text, not a copy; null when there is no such place.
char* GetSensorDescription(unsigned char index) noexcept {
  SensorEntry* e = entry_at(index);
  return e ? e->description : nullptr;
}

void SetSensorDescription(unsigned char index, const char* text) noexcept {
  SensorEntry* e = entry_at(index);
  if (!e) return;
  // The field's size bounds the copy, so a longer text cannot run into the next member of the
  // entry.
  quorlan::base::copy_text(e->description, sizeof e->description, quorlan::base::view(text));
}

// A missing place reads as 0, which the caller cannot tell from a real reading of 0.
float GetSensorValue(unsigned char index) noexcept {
  const SensorEntry* e = entry_at(index);
  return e ? e->value : 0.0f;
}

void SetSensorValue(unsigned char index, float value) noexcept {
  if (SensorEntry* e = entry_at(index)) e->value = value;
}

// The flag calls take an entry rather than an index. A null entry reads as 0 here, and the setters
// ignore it.
int GetSensorDisableAlert(const SensorEntry* entry) noexcept {
  return quorlan::sensor::get_flag(entry, QUORLAN_SENSOR_FLAG_ALERTS_DISABLED);
}

void SetSensorDisableAlert(SensorEntry* entry, int disable) noexcept {
  quorlan::sensor::set_flag(entry, QUORLAN_SENSOR_FLAG_ALERTS_DISABLED, disable);
}

int GetSensorAutoAck(const SensorEntry* entry) noexcept {
  return quorlan::sensor::get_flag(entry, QUORLAN_SENSOR_FLAG_AUTO_ACK);
}

void SetSensorAutoAck(SensorEntry* entry, int enable) noexcept {
  quorlan::sensor::set_flag(entry, QUORLAN_SENSOR_FLAG_AUTO_ACK, enable);
}

// Counts connectors from 1: places 3 and 4 give 1, places 5 and 6 give 2. Places up to 2 sit on no
// connector and give 0.
int GetSensorRJ45Connector(int index) noexcept {
  if (index <= 2) return 0;
  return (index - 3) / 2 + 1;
}

// Needs room for two numbers and fills just as many as it returns. These numbers start at 0,
// unlike those of GetSensorRJ45Connector.
int GetOpenRJ45Connectors(int* free) noexcept {
  if (!free) return 0;
  int n = 0;
  for (int c = 0; c < 2; ++c)
    if (quorlan::sensor::connector_free(c)) free[n++] = c;
  return n;
}

void Sensor_GetValuesForSNMP(int index, uint16_t type, float reading, float threshold1,
                             float threshold2, int* scaled, int* scaled1, int* scaled2) noexcept {
  using quorlan::sensor::scaled_int;
  // One factor serves the reading and both thresholds, so they stay comparable as integers: with
  // the Low Voltage factor of 10000, 1.25 becomes 12500. Each output may be null on its own.
  int scale = quorlan::sensor::snmp_scale(index, type);
  if (scaled) *scaled = scaled_int(reading, scale);
  if (scaled1) *scaled1 = scaled_int(threshold1, scale);
  if (scaled2) *scaled2 = scaled_int(threshold2, scale);
}

}  // extern "C"
