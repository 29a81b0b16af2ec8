// Users' answers to alarms: the sensor table changes and the event lines on
// the sandbox's /dev/log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorlan/sensor.h"
#include "testbed/syslog_receiver.h"
#include "tests/sensor/sensor_fixture.h"

namespace {

// Answers alarms through the library and checks both results: the fields changed in the registered
// sensor table and the event line sent to syslog. SensorAlerts names two sensors on top of the
// zeroed base table, and its receiver exists before a test body starts. event() takes the one line
// sent and passes it to fields(), which cuts it at the tabs into time, cause, value and text. The
// text keeps its closing CR LF.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(text.substr(start, tab - start));
  out.push_back(text.substr(start));
  return out;
}

class SensorAlerts : public sensortest::SensorTable {
 protected:
  void SetUp() override {
    // The base SetUp zeroes the table, so it has to run before the descriptions are written.
    SensorTable::SetUp();
    std::strcpy(table[4].description, "Cold aisle");
    std::strcpy(table[1].description, "Board");
  }

  // The one event line sent; its four tab-separated fields.
  std::vector<std::string> event() {
    EXPECT_TRUE(log.wait_for(1));
    auto lines = log.lines();
    if (lines.size() != 1) {
      ADD_FAILURE() << lines.size() << " lines";
      // The empty result makes the caller's ASSERT on four fields stop the test before it indexes
      // them.
      return {};
    }
    // Clearing lets a test call event() again for its next action; lines is a copy and stays
    // readable.
    log.clear();
    return fields(lines[0].text);
  }

  quorlan::testbed::SyslogReceiver log;
};

TEST_F(SensorAlerts, AcknowledgeAndDismissAreReported) {
  SensorHandleAlert(4, 1, "admin");
  auto f = event();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "Alarm Acknowledged");
  EXPECT_EQ(f[2], "--");
  EXPECT_EQ(f[3], "Sensor: \"Cold aisle\" (Connector 1): Alarm acknowledged by user admin\r\n");
  EXPECT_EQ(table[4].user_action, 1);

  SensorHandleAlert(1, 2, "op");
  f = event();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "Alarm Dismissed");
  EXPECT_EQ(f[3], "Sensor: \"Board\" (Connector 0): Alarm dismissed by user op\r\n");
  EXPECT_EQ(table[1].user_action, 2);
}

TEST_F(SensorAlerts, OtherActionsAndPlacesOutsideTheTable) {
  SensorHandleAlert(4, 3, "admin");
  EXPECT_EQ(table[4].user_action, 3) << "stored without an event";
  // 0x102 is 258 and is stored as 2, the code of a dismissal, yet no event goes out: the choice to
  // report rests on the whole action, not on the stored byte.
  SensorHandleAlert(4, 0x102, "admin");
  EXPECT_EQ(table[4].user_action, 2) << "the low 8 bits of the action";
  EXPECT_TRUE(log.quiet_at(0)) << "neither is reported";

  SetSensorList(4, table.data());
  // Place 5 still exists in memory but lies outside the list of 4; a clear that ignored the count
  // would turn this 1 into 10000.
  table[5].rec2_value = 1.0f;
  SensorHandleAlert(5, 1, "admin");
  SensorHandleAlert(-1, 1, "admin");
  SensorClearRecords(5, "admin");
  SensorClearRecords(1000, "admin");
  EXPECT_EQ(table[5].user_action, 0);
  EXPECT_EQ(table[5].rec2_value, 1.0f);
  EXPECT_TRUE(log.quiet_at(0));
}

TEST_F(SensorAlerts, ClearRecords) {
  SensorEntry& e = table[6];
  e.rec1_word = e.rec2_word = e.rec3_word = 0xDEADBEEF;
  e.rec1_value = 5.0f;
  e.rec2_value = -40.0f;
  e.rec3_value = 90.0f;
  std::strcpy(e.description, "Door");
  SensorClearRecords(6, "admin");
  EXPECT_EQ(e.rec1_value, 0.0f);
  EXPECT_EQ(e.rec2_value, 10000.0f);
  EXPECT_EQ(e.rec3_value, -100.0f);
  EXPECT_EQ(e.rec1_word | e.rec2_word | e.rec3_word, 0u);
  auto f = event();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "Alarm Dismissed");
  EXPECT_EQ(f[3], "Sensor: \"Door\" (Connector 2): Records Cleared by user admin\r\n");
}

TEST_F(SensorAlerts, LongTextsAreCut) {
  // A description with no terminator in its field and a long user name.
  std::memset(table[4].description, 'd', sizeof table[4].description);
  std::memset(&table[4].fahrenheit, 'Z', 1);
  const std::string user(300, 'u');
  SensorHandleAlert(4, 1, user.c_str());
  auto f = event();
  ASSERT_EQ(f.size(), 4u);
  const std::string head =
      "Sensor: \"" + std::string(80, 'd') + "\" (Connector 1): Alarm acknowledged by user ";
  // The head takes 133 characters, so 70 of the 300 u's fit before the cut at 203; the line end is
  // added after the cut.
  EXPECT_EQ(f[3], head + std::string(203 - head.size(), 'u') + "\r\n");
}

}  // namespace
