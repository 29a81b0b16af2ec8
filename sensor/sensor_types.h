// The sensor type codes as one table: for each code its name, its unit, how
// a reading is written and the factor that makes a reading an SNMP integer.
// A dual module fills two places with one code; where a column differs
// between them, it holds one value for an even place and one for an odd
// place.
#pragma once

#include <cstdint>

namespace quorlan::sensor {

// Stands for the degree sign and the letter C or F of the place; a unit is
// this one when it is this very array.
extern const char kTemperatureUnit[];

enum class Reading : uint8_t {
  blank,        // " "
  number,       // `format` with `unit` after it when the caller asks for the unit
  temperature,  // "%.1f" with C or F
  open_closed,  // "Closed" below 0.5, else "Open"
  responding,   // "Responding" below 0.5, else "Not Responding"
  power,        // which of the two power inputs is off
};

struct SensorType {
  uint16_t code;
  const char* name[2];  // even place, odd place; null: "Unknown"
  bool labelled;        // a place's own label replaces name and unit
  const char* unit[2];  // GetSensorUnits: even place, odd place; null: " "
  Reading reading;
  const char* format;      // Reading::number
  const char* value_unit;  // Reading::number
  int snmp_scale[2];       // even place, odd place
};

// The row of `code`; null for a code of no row (user-defined and AC input
// codes have none: they are ranges, see below).
const SensorType* sensor_type(uint32_t code) noexcept;

// 0xC000-0xFFFF: named by the place the low byte gives.
inline bool user_defined(uint32_t code) noexcept { return (code & 0xC000u) == 0xC000u; }
// 0x4000-0x7FFF: an AC voltage input, the lowest bit naming input 2.
inline bool ac_input(uint32_t code) noexcept { return (code & 0xC000u) == 0x4000u; }

// The column of a place: 0 for an even place, 1 for an odd one.
inline int place_parity(int index) noexcept { return index % 2 == 0 ? 0 : 1; }

}  // namespace quorlan::sensor
