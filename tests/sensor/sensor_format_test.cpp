// Type names, units, readings and status words as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorlan/sensor.h"
#include "tests/sensor/sensor_fixture.h"

namespace {

using sensortest::SensorTable;

std::string value(float v, uint16_t type, unsigned char fahrenheit = 0,
                  unsigned char with_unit = 1) {
  char buf[QUORLAN_VALUE_TEXT_SIZE];
  // The x's make the result depend on what the call writes: a missing text or terminator would
  // show.
  std::memset(buf, 'x', sizeof buf);
  GetValueString(buf, v, type, fahrenheit, with_unit);
  return buf;
}

struct ValueCase {
  float v;
  uint16_t type;
  unsigned char fahrenheit;
  unsigned char with_unit;
  const char* text;
};

// The Fahrenheit flag picks the letter and converts nothing: 21.46 prints as 21.5C or 21.5F.
// Contact types turn from "Closed" to "Open" at 0.5, whereas type 23 compares exactly, so 1.0 is
// "Power 2 off" and the next float above it "Dual Power on". Types 0xC105 and 0x4003 print a bare
// number even when a unit is asked for. The last case gives the longest text, 46 characters before
// its terminator.
TEST(SensorValueText, EveryTypeFamily) {
  const ValueCase cases[] = {
      {21.46f, 1, 0, 1, "21.5C"},
      {21.46f, 1, 0, 0, "21.5"},
      {21.46f, 1, 1, 1, "21.5F"},
      {70.0f, 24, 1, 1, "70.0F"},
      {20.0f, 0x201, 0, 1, "20.0C"},
      {-5.25f, 0x8001, 0, 1, "-5.2C"},
      {45.0f, 2, 0, 1, "45.0%"},
      {45.0f, 0x8002, 0, 0, "45.0"},
      {12.04f, 3, 0, 1, "12.0V"},
      {12.06f, 0x303, 0, 1, "12.1V"},
      {0.5f, 4, 0, 1, "0.5000V"},
      {1.23456f, 0x404, 0, 0, "1.2346"},
      {4.0f, 5, 0, 1, "4.0mA"},
      {20.0f, 0x505, 0, 1, "20.0mA"},
      {230.0f, 6, 0, 1, "230.0V"},
      {229.9f, 7, 0, 1, "229.9V"},
      {231.0f, 0x606, 0, 0, "231.0"},
      {1500.0f, 8, 0, 1, "1500.0W"},
      {0.49f, 14, 0, 1, "Closed"},
      {0.5f, 14, 0, 1, "Open"},
      {0.0f, 9, 0, 1, "Closed"},
      {1.0f, 19, 0, 1, "Open"},
      {0.49f, 20, 0, 1, "Responding"},
      {1.0f, 20, 0, 1, "Not Responding"},
      {2400.4f, 22, 0, 1, "2400rpm"},
      {2400.4f, 22, 0, 0, "2400"},
      {2.0f, 23, 0, 1, "Power 1 off"},
      {1.0f, 23, 0, 1, "Power 2 off"},
      {0.0f, 23, 0, 1, "Dual Power on"},
      {1.0000001f, 23, 0, 1, "Dual Power on"},
      {3.14159f, 0xC105, 0, 1, "3.1"},
      {230.06f, 0x4003, 1, 1, "230.1"},
      {5.0f, 0x708, 0, 1, " "},
      {5.0f, 21, 0, 1, " "},
      {5.0f, 0, 0, 1, " "},
      {5.0f, 0x8003, 0, 1, " "},
      {-3.4e38f, 4, 0, 1, "-339999995214436424907732413799364296704.0000V"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value(c.v, c.type, c.fahrenheit, c.with_unit), c.text)
        << "type " << c.type << " value " << c.v;
}

// The HTML form wraps "Alarm", "No Answer", "Bad Answer" and "Error" in red and leaves the other
// words as in the plain form.
TEST(SensorStatusText, PlainAndHtml) {
  struct {
    unsigned status;
    const char* plain;
    const char* html;
  } cases[] = {
      {1, "Normal", "Normal"},
      {3, "Alarm", "<font color=red>Alarm</font>"},
      {4, "Acknowledged", "Acknowledged"},
      {5, "Dismissed", "Dismissed"},
      {6, "No Answer", "<font color=red>No Answer</font>"},
      {9, "Bad Answer", "<font color=red>Bad Answer</font>"},
  };
  for (const auto& c : cases) {
    char plain[QUORLAN_STATUS_TEXT_SIZE], html[QUORLAN_STATUS_HTML_SIZE];
    DecodeSensorStatus(c.status, plain);
    DecodeSensorStatusHTML(c.status, html);
    EXPECT_STREQ(plain, c.plain) << c.status;
    EXPECT_STREQ(html, c.html) << c.status;
  }
  // These values lie in the gaps between the known codes and above them; each must still give a
  // text and not leave the buffer unset.
  for (unsigned status : {0u, 2u, 7u, 8u, 10u, 0xFFFFFFFFu}) {
    char plain[QUORLAN_STATUS_TEXT_SIZE], html[QUORLAN_STATUS_HTML_SIZE];
    DecodeSensorStatus(status, plain);
    DecodeSensorStatusHTML(status, html);
    EXPECT_STREQ(plain, "Error") << status;
    EXPECT_STREQ(html, "<font color=red>Error</font>") << status;
  }
}

class SensorUnits : public SensorTable {
 protected:
  std::string units(int index, unsigned char style) {
    char buf[QUORLAN_UNITS_SIZE];
    std::memset(buf, 'x', sizeof buf);
    // The style picks how a degree sign is written: 0 leaves it out, 1 uses the single byte 0xB0
    // and 2 the HTML entity.
    GetSensorUnits(index, buf, style);
    return buf;
  }
};

TEST_F(SensorUnits, TemperatureStyles) {
  set(0, 1).fahrenheit = 1;
  EXPECT_EQ(units(0, 0), "F");
  // The literal is in two pieces because F is a hex digit: written together, \xB0F would be read
  // as one escape.
  EXPECT_EQ(units(0, 1),
            "\xB0"
            "F");
  EXPECT_EQ(units(0, 2), "&deg;F");
  EXPECT_EQ(units(0, 9),
            "\xB0"
            "F")
      << "other styles act like 1";
  set(1, 24);
  // The table is zeroed before each test, so a place whose flag was not set reports Celsius.
  EXPECT_EQ(units(1, 1),
            "\xB0"
            "C");
  set(2, 0x8001);
  EXPECT_EQ(units(2, 2), "&deg;C");
}

TEST_F(SensorUnits, ByStoredTypeAndPlace) {
  set(3, 0x708);
  set(4, 0x708);
  // A combined type covers two quantities, and the place decides which unit applies: with 0x708,
  // place 3 gives V and place 4 gives W. GetValueString receives no place, which fits its blank
  // answer for the same type.
  EXPECT_EQ(units(3, 1), "V");
  EXPECT_EQ(units(4, 1), "W");
  set(3, 0x201);
  set(4, 0x201);
  EXPECT_EQ(units(3, 0), "C");
  EXPECT_EQ(units(4, 0), "%");
  set(5, 0x8002);
  EXPECT_EQ(units(5, 1), "%");
  set(5, 0x606);
  EXPECT_EQ(units(5, 1), "V");
  for (uint16_t t : {0, 6, 7, 8, 20, 23, 0x4002, 0xC001}) {
    set(6, t);
    // No unit is a single space, not an empty string. Types 6, 7 and 8 are among these, although
    // GetValueString does add V or W to their readings.
    EXPECT_EQ(units(6, 1), " ") << t;
  }
  // The fixture registers seven places, so 7 is the first index beyond the table.
  for (int index : {-1, 7, 1000})
    for (unsigned char style : {0, 1, 2}) EXPECT_EQ(units(index, style), " ") << index;
}

TEST_F(SensorUnits, CustomUnits) {
  SensorEntry& lv = set(0, 4);
  EXPECT_EQ(units(0, 1), "V");
  // The flag switches the place from its built-in unit to the custom one.
  lv.custom_label = 1;
  std::strcpy(lv.custom_unit, "psi");
  EXPECT_EQ(units(0, 1), "psi");
  SensorEntry& cur = set(1, 0x505);
  EXPECT_EQ(units(1, 1), "mA");
  cur.custom_label = 1;
  // The field is filled to its last byte, so the copy has to stop by length: 87 characters come
  // out.
  std::memset(cur.custom_unit, 'u', sizeof cur.custom_unit);  // no terminator
  EXPECT_EQ(units(1, 1), std::string(87, 'u')) << "cut to the field, never past it";
  std::strcpy(cur.custom_unit,
              "\xB0"
              "K");
  // A custom unit that begins with the degree byte goes through the same styles: style 0 drops the
  // byte and style 2 replaces it with the entity.
  EXPECT_EQ(units(1, 0), "K") << "a degree unit is styled whatever its source";
  EXPECT_EQ(units(1, 2), "&deg;K");
}

TEST_F(SensorTable, TypeNames) {
  struct {
    uint16_t type;
    int index;
    const char* name;
  } cases[] = {
      {0, -1, "Undefined"},
      {1, -1, "Temperature"},
      {21, -1, "????"},
      {24, -1, "Internal Temperature"},
      {22, 0, "Internal Fan"},
      {6, 4, "QVAM-V AC Voltage 1"},
      {6, 3, "QVAM-V AC Voltage 2"},
      {6, -1, "QVAM-V AC Voltage 2"},
      {0x606, 0, "QVAM-V AC Voltage 1"},
      {0x4003, -1, "QVAM-V AC Voltage 2"},
      {0x4002, 3, "QVAM-V AC Voltage 1"},
      {3, -1, "Voltage"},
      {0x303, 2, "Voltage"},
      {7, -1, "QVAM-P AC Voltage"},
      {8, -1, "QVAM-P Power"},
      {0x8001, -1, "Temperature Combo"},
      {0x8002, -1, "Humidity Combo"},
      {0x201, 3, "Unknown"},
      {0x708, 3, "Unknown"},
      {25, -1, "Unknown"},
      {0x8003, -1, "Unknown"},
      {0xC007, -1, "Unknown"},
      {0xC0FF, -1, "Unknown"},
      {4, -1, "Low Voltage"},
      {5, 9, "Current"},
  };
  set(2, 4).custom_label = 1;
  std::strcpy(table[2].custom_name, "Battery");
  // Place 2 has a custom name by now, yet 0x303 at place 2 still answers "Voltage", so the label
  // does not apply to that type. Type 6 depends on the place: 4 gives "Voltage 1", while 3 and -1
  // give "Voltage 2". Type 5 at place 9, outside the table, falls back to its built-in name.
  for (const auto& c : cases) EXPECT_STREQ(GetTypeString(c.type, c.index), c.name) << c.type;

  // This compares pointers: the answer is the table's own field and not a copy, so it changes when
  // the table does.
  EXPECT_EQ(GetTypeString(4, 2), table[2].custom_name);
  EXPECT_STREQ(GetTypeString(0x404, 1), "Low Voltage") << "no custom label on place 1";
  EXPECT_STREQ(GetTypeString(4, -1), "Low Voltage") << "no place meant";
  table[5].custom_label = 1;
  std::strcpy(table[5].custom_name, "Load");
  // Place 5 still has type 0 in the table, so it is the type passed in that lets the label apply.
  EXPECT_STREQ(GetTypeString(0x505, 5), "Load");
  std::strcpy(table[6].custom_name, "Door bell");
  // For these types the low byte names the place: 0xC006 means place 6, whatever index is passed,
  // and custom_label need not be set there. In the list above, 0xC007 points just past the seven
  // places and gives "Unknown".
  EXPECT_EQ(GetTypeString(0xC006, -1), table[6].custom_name);
  EXPECT_EQ(GetTypeString(0xFF06, 0), table[6].custom_name);
}

}  // namespace
