// Sensor readings, units, type names and status words as text, in the plain
// form and in the HTML form of the web pages.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "quorlan/sensor.h"
#include "sensor/sensor_internal.h"
#include "sensor/sensor_types.h"

namespace quorlan::sensor {
namespace {

// apply_style recognises a temperature unit by this first byte, so raw_unit has to write the same
// one.
constexpr char kDegree = '\xB0';  // the degree sign of ISO 8859-1
constexpr const char* kNoText = " ";

constexpr const char* kAcVoltage1 = "QVAM-V AC Voltage 1";
constexpr const char* kAcVoltage2 = "QVAM-V AC Voltage 2";

// A field filled by another program may lack its terminator: never read
// past the field.
std::string_view field(const char* f, size_t size) noexcept {
  // strnlen stops at the field's size, so a full field without a terminator yields all its bytes
  // and nothing beyond them.
  return std::string_view(f, strnlen(f, size));
}

// The own name of a Low Voltage or Current place, when it has one.
const char* custom_label_name(int index, const char* fallback) noexcept {
  // The fallback serves both a place outside the table and one whose label is not set. Otherwise
  // the result points into the registered table itself and changes when the entry does.
  const SensorEntry* e = entry_at(index);
  return e && e->custom_label ? e->custom_name : fallback;
}

// The two code ranges are tested first because they have no row in the type table. A user-defined
// code carries its own place in the low byte, so 0xC005 is named by place 5 whatever index says.
// For an AC input the code's parity decides: 0x4000 is input 1, 0x4001 input 2.
const char* type_name(uint16_t t, int index) noexcept {
  if (user_defined(t)) {
    const SensorEntry* e = entry_at(t & 0xFF);
    return e ? e->custom_name : "Unknown";
  }
  if (ac_input(t)) return t % 2 == 0 ? kAcVoltage1 : kAcVoltage2;
  const SensorType* type = sensor_type(t);
  const char* name = type ? type->name[place_parity(index)] : nullptr;
  // Null covers a code without a row and also a row without a name, such as the dual temperature
  // and humidity module.
  if (!name) return "Unknown";
  return type->labelled ? custom_label_name(index, name) : name;
}

// Writes the unit of a place, before the style is applied.
void raw_unit(int index, char* buf) noexcept {
  auto put = [buf](std::string_view u) { base::copy_text(buf, QUORLAN_UNITS_SIZE, u); };
  // Places above 6 get the blank unit even when the table is longer; entry_at turns away negative
  // ones.
  const SensorEntry* e = index <= 6 ? entry_at(index) : nullptr;
  const SensorType* type = e ? sensor_type(e->type) : nullptr;
  const char* unit = type ? type->unit[place_parity(index)] : nullptr;
  if (!unit) return put(kNoText);
  // This compares addresses, not characters: a row asks for the C or F letter by pointing at this
  // very array. A separate string with the same byte would be printed as it stands.
  if (unit == kTemperatureUnit) {
    const char temperature[3] = {kDegree, e->fahrenheit ? 'F' : 'C', '\0'};
    return put(temperature);
  }
  // The custom unit goes through field() because it may fill its array without a terminator.
  put(type->labelled && e->custom_label ? field(e->custom_unit, sizeof e->custom_unit) : unit);
}

// Turns the degree sign and letter into "C" for the plain style or "&deg;C" for HTML. Other
// styles, and units that don't start with the degree byte, stay unchanged.
void apply_style(char* buf, unsigned char style) noexcept {
  if (buf[0] != kDegree || (style != QUORLAN_UNIT_PLAIN && style != QUORLAN_UNIT_HTML)) return;
  // The letter is saved first because snprintf overwrites the buffer it would be read from.
  char letter = buf[1];
  if (style == QUORLAN_UNIT_PLAIN)
    std::snprintf(buf, QUORLAN_UNITS_SIZE, "%c", letter);
  else
    std::snprintf(buf, QUORLAN_UNITS_SIZE, "&deg;%c", letter);
}

// Each format passed here takes a double and then a string. Leaving the unit out passes an empty
// string, so one format serves both cases.
void number(char* buf, const char* format, float v, const char* unit, bool with_unit) noexcept {
  std::snprintf(buf, QUORLAN_VALUE_TEXT_SIZE, format, static_cast<double>(v),
                with_unit ? unit : "");
}

void value_text(char* buf, float v, uint16_t t, bool fahrenheit, bool u) noexcept {
  auto word = [buf](const char* w) { base::copy_text(buf, QUORLAN_VALUE_TEXT_SIZE, w); };
  // Codes in these ranges show one decimal and no unit, even when the caller asks for one.
  if (user_defined(t) || ac_input(t)) return number(buf, "%.1f%s", v, "", false);
  const SensorType* type = sensor_type(t);
  // A code without a row is treated as blank and falls through to the single space at the end.
  switch (type ? type->reading : Reading::blank) {
    case Reading::number: return number(buf, type->format, v, type->value_unit, u);
    case Reading::temperature: return number(buf, "%.1f%s", v, fahrenheit ? "F" : "C", u);
    case Reading::open_closed: return word(v < 0.5f ? "Closed" : "Open");
    case Reading::responding: return word(v < 0.5f ? "Responding" : "Not Responding");
    case Reading::power:
      // The value names the input that is off; any value other than exactly 1 or 2 reads as both
      // inputs on.
      if (v == 2.0f) return word("Power 1 off");
      if (v == 1.0f) return word("Power 2 off");
      return word("Dual Power on");
    case Reading::blank: break;
  }
  word(kNoText);
}

// Codes not listed, 0 and 2 among them, become "Error". The HTML form adds red markup to the
// trouble states and leaves the other words alone.
const char* status_text(unsigned int status, bool html) noexcept {
  switch (status) {
    case 1: return "Normal";
    case 3: return html ? "<font color=red>Alarm</font>" : "Alarm";
    case 4: return "Acknowledged";
    case 5: return "Dismissed";
    case 6: return html ? "<font color=red>No Answer</font>" : "No Answer";
    case 9: return html ? "<font color=red>Bad Answer</font>" : "Bad Answer";
    default: return html ? "<font color=red>Error</font>" : "Error";
  }
}

}  // namespace
}  // namespace quorlan::sensor

extern "C" {

// The result is borrowed: it may be a constant or a name inside the sensor table, so the caller
// must not free it.
const char* GetTypeString(uint16_t type, int index) noexcept {
  return quorlan::sensor::type_name(type, index);
}

void GetSensorUnits(int index, char* buf, unsigned char style) noexcept {
  if (!buf) return;
  // The style step reads what this call wrote, so the order is fixed.
  quorlan::sensor::raw_unit(index, buf);
  quorlan::sensor::apply_style(buf, style);
}

void GetValueString(char* buf, float value, uint16_t type, unsigned char fahrenheit,
                    unsigned char with_unit) noexcept {
  if (!buf) return;
  quorlan::sensor::value_text(buf, value, type, fahrenheit != 0, with_unit != 0);
}

void DecodeSensorStatus(unsigned int status, char* buf) noexcept {
  if (buf)
    quorlan::base::copy_text(buf, QUORLAN_STATUS_TEXT_SIZE,
                             quorlan::sensor::status_text(status, false));
}

void DecodeSensorStatusHTML(unsigned int status, char* buf) noexcept {
  if (buf)
    quorlan::base::copy_text(buf, QUORLAN_STATUS_HTML_SIZE,
                             quorlan::sensor::status_text(status, true));
}

}  // extern "C"
