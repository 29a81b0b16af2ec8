// The sensor table accessors on a registered table of seven places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorlan/sensor.h"
#include "tests/sensor/sensor_fixture.h"

namespace {

using sensortest::SensorTable;

TEST_F(SensorTable, DualModulesResolvePerChannel) {
  set(3, 0x201);
  set(4, 0x201);
  set(5, 0x708);
  set(6, 0x708);
  set(0, 0x303);
  // The place's parity picks the half of a dual code: odd places take the low byte, even ones the
  // high byte. So 0x708 reads as 8 on place 5 and as 7 on place 6, while the halves of 0x201 come
  // back as 0x8001 and 0x8002.
  EXPECT_EQ(GetSensorType(3), 0x8001u);
  EXPECT_EQ(GetSensorType(4), 0x8002u);
  EXPECT_EQ(GetSensorType(5), 8u);
  EXPECT_EQ(GetSensorType(6), 7u);
  EXPECT_EQ(GetSensorType(0), 0x303u) << "other codes unchanged";
  EXPECT_EQ(GetSensorType(7), 0u) << "index not below the count";
  EXPECT_EQ(GetSensorType(255), 0u);
}

TEST_F(SensorTable, IndexesOutsideTheTableChangeNothing) {
  SetSensorList(3, table.data());  // places 3..6 exist in memory but are not registered
  // 7.0 differs both from the 1.0 the setter is given and from the 0.0 the getter returns, so a
  // write or a read beyond the registered count would show.
  table[3].value = 7.0f;
  SetSensorValue(3, 1.0f);
  SetSensorDescription(3, "x");
  EXPECT_EQ(table[3].value, 7.0f);
  EXPECT_EQ(table[3].description[0], '\0');
  EXPECT_EQ(GetSensorValue(3), 0.0f);
  EXPECT_EQ(GetSensorDescription(3), nullptr);

  SetSensorList(0, nullptr);
  EXPECT_EQ(GetSensorType(0), 0u);
  EXPECT_EQ(GetSensorDescription(0), nullptr);
  int open[2] = {-1, -1};
  EXPECT_EQ(GetOpenRJ45Connectors(open), 2) << "no table: nothing is attached";
}

TEST_F(SensorTable, DescriptionAndValueInPlace) {
  SetSensorValue(2, 21.5f);
  EXPECT_EQ(table[2].value, 21.5f);
  EXPECT_EQ(GetSensorValue(2), 21.5f);

  SetSensorDescription(2, "Rack top");
  // Compares pointers: the getter hands out the field inside the table, not a copy, so the result
  // is valid just as long as the table is.
  EXPECT_EQ(GetSensorDescription(2), table[2].description);
  EXPECT_STREQ(table[2].description, "Rack top");

  table[2].fahrenheit = 0x5A;  // the byte after the description
  const std::string longer(100, 'd');
  SetSensorDescription(2, longer.c_str());
  // The field has 80 bytes, so 100 characters are cut to 79 plus the terminator.
  EXPECT_EQ(std::string(table[2].description), std::string(79, 'd')) << "cut with its terminator";
  EXPECT_EQ(table[2].fahrenheit, 0x5A) << "nothing written past the field";
}

TEST_F(SensorTable, FlagBitsLeaveTheOthers) {
  SensorEntry& e = table[0];
  e.flags = 0x01;
  SetSensorAutoAck(&e, 1);
  // Auto-acknowledge is bit 7 and disable-alert is bit 0: 0x01 becomes 0x81, then 0x80 once bit 0
  // is cleared. The getters return 0 or 1, not the raw bit.
  EXPECT_EQ(e.flags, 0x81);
  SetSensorDisableAlert(&e, 0);
  EXPECT_EQ(e.flags, 0x80);
  EXPECT_EQ(GetSensorAutoAck(&e), 1);
  EXPECT_EQ(GetSensorDisableAlert(&e), 0);
  // The reverse start: both flags clear and the six bits between them set, which must survive the
  // call.
  e.flags = 0x7E;
  SetSensorDisableAlert(&e, 5);
  EXPECT_EQ(e.flags, 0x7F);
  EXPECT_EQ(GetSensorDisableAlert(&e), 1);
  EXPECT_EQ(GetSensorAutoAck(&e), 0);
}

TEST_F(SensorTable, Connectors) {
  // Places 0 to 2 belong to no connector, 3 and 4 to connector 1, 5 and 6 to connector 2.
  const int expected[] = {0, 0, 0, 1, 1, 2, 2};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(GetSensorRJ45Connector(i), expected[i]) << i;

  set(3, 1);
  set(5, 2);
  int open[2] = {-1, -1};
  EXPECT_EQ(GetOpenRJ45Connectors(open), 0);

  set(3, 1, 0);  // not present
  set(5, 0, 1);  // present, untyped
  EXPECT_EQ(GetOpenRJ45Connectors(open), 2);
  // The array receives the connector number less one, packed from the front: 0 is connector 1 and
  // 1 is connector 2.
  EXPECT_EQ(open[0], 0);
  EXPECT_EQ(open[1], 1);

  set(3, 1);
  // Reset because the previous call filled both slots; the -1 left in the second one shows that
  // slots past the returned count are not written.
  open[0] = open[1] = -1;
  EXPECT_EQ(GetOpenRJ45Connectors(open), 1);
  EXPECT_EQ(open[0], 1);
  EXPECT_EQ(open[1], -1);

  SetSensorList(4, table.data());  // connector 2's place is not in the table
  EXPECT_EQ(GetOpenRJ45Connectors(open), 1);
  EXPECT_EQ(open[0], 1);
}

TEST(SensorTypeNumbers, BothDirections) {
  struct {
    int number;
    uint32_t code;
  } ids[] = {{0, 0},   {3, 0x8001}, {5, 0x201}, {6, 3},   {11, 8},
             {23, 20}, {24, 0},     {-1, 0},    {1000, 0}};
  // A number outside 0..23 gives code 0, the same result as number 0.
  for (auto c : ids) EXPECT_EQ(get_sensor_id(c.number), c.code) << c.number;

  // The two directions are not inverses: codes 20 and 22 both give number 23, which leads back to
  // 20. A code that is not found gives 0.
  struct {
    int code;
    int number;
  } nos[] = {{22, 23}, {23, 22}, {24, 1},     {0x201, 5}, {0x8002, 4},
             {20, 23}, {21, 0},  {0x8003, 0}, {1, 1},     {-1, 0}};
  // 21 is type number 24, which lies outside the 0..23 that are searched.
  for (auto c : nos) EXPECT_EQ(get_sensor_type_no(c.code), c.number) << c.code;
  EXPECT_EQ(sensor_type_id[24], 21);
}

// The factor of every kind of code, on an even and an odd place: a reading
// of 1.0 comes back as the factor itself.
TEST(SensorSnmp, FactorOfEveryCode) {
  struct Case {
    uint16_t type;
    int even, odd;
  } cases[] = {
      {0, 1, 1},
      {1, 10, 10},
      {2, 1, 1},
      {3, 10, 10},
      {4, 10000, 10000},
      {5, 10, 10},
      {6, 1, 1},
      {7, 1, 1},
      {8, 1, 1},
      {9, 1, 1},
      {20, 1, 1},
      {22, 1, 1},
      {23, 1, 1},
      {24, 10, 10},
      {0x201, 10, 1},
      {0x303, 10, 10},
      {0x404, 10000, 10000},
      {0x505, 10, 10},
      {0x606, 10, 10},
      {0x708, 10, 10},
      {0x8001, 10, 10},
      {0x8002, 1, 1},
      {0x8003, 1, 1},
      {0x4003, 1, 1},
      {0xC001, 1, 1},
  };
  for (const auto& c : cases) {
    int even = 0, odd = 0;
    // Of these codes, 0x201 alone depends on the index: factor 10 on an even one, 1 on an odd one.
    // The limit outputs may be null.
    Sensor_GetValuesForSNMP(4, c.type, 1.0f, 0.0f, 0.0f, &even, nullptr, nullptr);
    Sensor_GetValuesForSNMP(3, c.type, 1.0f, 0.0f, 0.0f, &odd, nullptr, nullptr);
    EXPECT_EQ(even, c.even) << "type " << c.type;
    EXPECT_EQ(odd, c.odd) << "type " << c.type;
  }
}

TEST(SensorSnmp, ScaledInSinglePrecision) {
  // The scaled value is cut toward zero, not rounded: 23.47 gives 234.7 and then 234, and -23.47
  // gives -234. Products beyond the int range stop at its ends, as 3e9 * 10 does at 2147483647.
  struct Case {
    int index;
    uint16_t type;
    float reading;
    int scaled;
  } cases[] = {
      {0, 1, 23.47f, 234},      {0, 4, 1.23456f, 12345},
      {0, 2, 45.9f, 45},        {0, 1, -0.05f, 0},
      {0, 1, -23.47f, -234},    {0, 0x404, 0.5f, 5000},
      {4, 0x201, 23.47f, 234},  {3, 0x201, 55.9f, 55},
      {0, 0x8001, 1.0f, 10},    {0, 0x8002, 1.9f, 1},
      {0, 24, 30.05f, 300},     {0, 0x708, 2.0f, 20},
      {0, 1, 3e9f, 2147483647}, {0, 4, -1e30f, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, since 0 is a valid result here and would hide a call that
    // wrote nothing.
    int v = -7;
    Sensor_GetValuesForSNMP(c.index, c.type, c.reading, 0.0f, 0.0f, &v, nullptr, nullptr);
    EXPECT_EQ(v, c.scaled) << "type " << c.type << " reading " << c.reading;
  }

  int v = 0, lo = -7, hi = -7;
  // The limits use the reading's factor and the same cut: 10.05 becomes 100.5 and then 100, 99.99
  // becomes 999.
  Sensor_GetValuesForSNMP(0, 3, 12.34f, 10.05f, 99.99f, &v, &lo, &hi);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 999);
  lo = -7;
  // Each limit pointer is tested by itself, so a null high limit must not stop the low one from
  // being stored.
  Sensor_GetValuesForSNMP(0, 3, 12.34f, 10.05f, 99.99f, &v, &lo, nullptr);
  EXPECT_EQ(lo, 100);
}

}  // namespace
