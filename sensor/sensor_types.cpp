// The table of sensor type codes (see sensor_types.h).
#include "sensor/sensor_types.h"

#include <iterator>

#include "quorlan/sensor.h"

namespace quorlan::sensor {

// The address of this array is what marks a temperature unit, so there must be one definition that
// every file shares. The header's extern declaration gives it external linkage, which a const
// array would otherwise not have.
const char kTemperatureUnit[] = "\xB0";

namespace {

// Copies the pointer, not the text, so rows that use it still pass the address test in raw_unit.
// Writing "\xB0" directly in a row would lose the C or F letter.
constexpr const char* kDegrees = kTemperatureUnit;
// sensor_format.cpp holds the same two texts for the AC input codes, which have no row here. A
// change of wording has to be made in both files to keep the names alike.
constexpr const char* kAcVoltage1 = "QVAM-V AC Voltage 1";
constexpr const char* kAcVoltage2 = "QVAM-V AC Voltage 2";

// A row whose columns are the same on both places of a module.
constexpr SensorType same(uint16_t code, const char* name, const char* unit, Reading reading,
                          const char* format = nullptr, const char* value_unit = nullptr,
                          int scale = 1, bool labelled = false) {
  // The values follow the member order of SensorType. format and value_unit are neighbours of the
  // same pointer type, so swapping them would still compile and then print with the unit as the
  // format. A number row must supply both, since their defaults are null.
  return {code, {name, name}, labelled, {unit, unit}, reading, format, value_unit, {scale, scale}};
}

// A table: one record a line, its fields as columns.
// clang-format off
constexpr SensorType kTypes[] = {
    same(QUORLAN_SENSOR_UNDEFINED, "Undefined", nullptr, Reading::blank),
    same(QUORLAN_SENSOR_TEMPERATURE, "Temperature", kDegrees, Reading::temperature, nullptr,
         nullptr, 10),
    same(QUORLAN_SENSOR_HUMIDITY, "Humidity", "%", Reading::number, "%.1f%s", "%"),
    same(QUORLAN_SENSOR_VOLTAGE, "Voltage", "V", Reading::number, "%.1f%s", "V", 10),
    same(QUORLAN_SENSOR_LOW_VOLTAGE, "Low Voltage", "V", Reading::number, "%.4f%s", "V", 10000,
         true),
    same(QUORLAN_SENSOR_CURRENT, "Current", "mA", Reading::number, "%.1f%s", "mA", 10, true),
    {QUORLAN_SENSOR_AC_VOLTAGE, {kAcVoltage1, kAcVoltage2}, false, {nullptr, nullptr},
     Reading::number, "%.1f%s", "V", {1, 1}},
    same(QUORLAN_SENSOR_P_AC_VOLTAGE, "QVAM-P AC Voltage", nullptr, Reading::number, "%.1f%s",
         "V"),
    same(QUORLAN_SENSOR_P_POWER, "QVAM-P Power", nullptr, Reading::number, "%.1f%s", "W"),
    same(QUORLAN_SENSOR_WATER, "Water", nullptr, Reading::open_closed),
    same(10, "Smoke Detector", nullptr, Reading::open_closed),
    same(11, "Vibration", nullptr, Reading::open_closed),
    same(12, "Motion Detector", nullptr, Reading::open_closed),
    same(13, "Glass Break", nullptr, Reading::open_closed),
    same(14, "Door", nullptr, Reading::open_closed),
    same(15, "Keypad", nullptr, Reading::open_closed),
    same(16, "Panic Button", nullptr, Reading::open_closed),
    same(17, "Key Station", nullptr, Reading::open_closed),
    same(QUORLAN_SENSOR_DRY_CONTACT, "Dry Contact", nullptr, Reading::open_closed),
    same(19, "Digital Input", nullptr, Reading::open_closed),
    same(QUORLAN_SENSOR_IP_DEVICE, "IP Device", nullptr, Reading::responding),
    same(21, "????", nullptr, Reading::blank),
    same(QUORLAN_SENSOR_INTERNAL_FAN, "Internal Fan", nullptr, Reading::number, "%.0f%s", "rpm"),
    same(QUORLAN_SENSOR_INTERNAL_POWER, "Internal Power", nullptr, Reading::power),
    same(QUORLAN_SENSOR_INTERNAL_TEMPERATURE, "Internal Temperature", kDegrees,
         Reading::temperature, nullptr, nullptr, 10),
    // Dual modules. The temperature and humidity module has no name of its
    // own: its places answer with the combo codes (GetSensorType).
    {QUORLAN_SENSOR_DUAL_TEMP_HUMIDITY, {nullptr, nullptr}, false, {"%", kDegrees},
     Reading::temperature, nullptr, nullptr, {10, 1}},
    same(QUORLAN_SENSOR_DUAL_VOLTAGE, "Voltage", "V", Reading::number, "%.1f%s", "V", 10),
    same(QUORLAN_SENSOR_DUAL_LOW_VOLTAGE, "Low Voltage", "V", Reading::number, "%.4f%s", "V",
         10000, true),
    same(QUORLAN_SENSOR_DUAL_CURRENT, "Current", "mA", Reading::number, "%.1f%s", "mA", 10, true),
    {QUORLAN_SENSOR_DUAL_AC_VOLTAGE, {kAcVoltage1, kAcVoltage2}, false, {"V", "V"},
     Reading::number, "%.1f%s", "V", {10, 10}},
    {QUORLAN_SENSOR_DUAL_P_POWER, {nullptr, nullptr}, false, {"W", "V"}, Reading::blank, nullptr,
     nullptr, {10, 10}},
    same(QUORLAN_SENSOR_TEMPERATURE_COMBO, "Temperature Combo", kDegrees, Reading::temperature,
         nullptr, nullptr, 10),
    same(QUORLAN_SENSOR_HUMIDITY_COMBO, "Humidity Combo", "%", Reading::number, "%.1f%s", "%"),
};
// clang-format on

}  // namespace

// Returns a row of the static table, which stays valid for the whole run. The code is compared at
// 32 bits although rows store 16, so a larger value finds nothing instead of being cut down:
// 0x1000A does not match row 10.
const SensorType* sensor_type(uint32_t code) noexcept {
  // The first match wins, so a second row with the same code would never be reached. The order of
  // the rows has no other effect.
  for (const SensorType& t : kTypes)
    if (t.code == code) return &t;
  // Callers rely on null as an ordinary answer: the name becomes "Unknown", the unit and the value
  // a space, and the SNMP factor 1. Codes of the user-defined and AC input ranges end here too
  // unless the caller tests for them first.
  return nullptr;
}

}  // namespace quorlan::sensor
