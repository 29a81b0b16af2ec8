// AddSensorSyslog: one reading as a line on the sandbox's /dev/log.
#include <gtest/gtest.h>

#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorlan/sensor.h"
#include "testbed/syslog_receiver.h"

namespace {

// Sends single readings through AddSensorSyslog and reads the received lines back. Index 0 to 7
// picks LOG_LOCAL0 to LOG_LOCAL7, and the values tried outside that range fall back to LOG_LOCAL1.
// The type sets the name and the number format: 21.46 becomes 21.5 for a temperature, while a low
// voltage shows four decimals. A type can also take its name from the registered sensor table.
TEST(SensorSyslog, LineAndFacility) {
  quorlan::testbed::SyslogReceiver log;
  struct {
    int index;
    int facility;
  } cases[] = {
      {0, LOG_LOCAL0}, {3, LOG_LOCAL3}, {7, LOG_LOCAL7},
      {8, LOG_LOCAL1}, {9, LOG_LOCAL1}, {-1, LOG_LOCAL1},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(AddSensorSyslog(5, c.index, 0, 1, 21.46f, 1, "rack"), 0);
    ASSERT_TRUE(log.wait_for(1));
    auto line = log.lines().at(0);
    // The LOG_LOCAL constants hold the facility number shifted left by 3: LOG_LOCAL0 is 16 << 3.
    EXPECT_EQ(line.facility(), c.facility >> 3) << c.index;
    EXPECT_EQ(line.severity(), LOG_INFO);
    EXPECT_EQ(line.text, "Never\tTemperature\t21.5F\track\r\n");
  }

  log.clear();
  AddSensorSyslog(0, 0, 0, 0x8003, 1.0f, 0, nullptr);
  AddSensorSyslog(0, 0, 0, 4, 0.5f, 0, "lv");
  ASSERT_TRUE(log.wait_for(2));
  EXPECT_EQ(log.lines()[0].text, "Never\tUnknown\t \t\r\n");
  EXPECT_EQ(log.lines()[1].text, "Never\tLow Voltage\t0.5000V\tlv\r\n");
}

TEST(SensorSyslog, TimeAndUserDefinedName) {
  quorlan::testbed::SyslogReceiver log;
  SensorEntry table[2] = {};
  std::memset(table[1].custom_name, 'n', sizeof table[1].custom_name);  // no terminator
  SetSensorList(2, table);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  AddSensorSyslog(0, 0, 1700000000, 0xC001, 3.14159f, 0, "x");
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.lines()[0].text,
            "11-14-2023 10:13:20 PM\t" + std::string(47, 'n') + "\t3.1\tx\r\n");
  // The list points at a local array, so it is withdrawn before the array goes out of scope.
  SetSensorList(0, nullptr);
}

}  // namespace
