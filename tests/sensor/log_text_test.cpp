// The three texts that show a stored event, and the syslog line of a new one.
#include <gtest/gtest.h>

#include <syslog.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorlan/notify.h"
#include "quorlan/sensor.h"
#include "testbed/syslog_receiver.h"

namespace {

// Runs `fill` on a buffer of `size` bytes followed by a guard zone, checks
// that nothing past `size` was written, and answers the text.
template <class Fill>
std::string bounded(size_t size, Fill fill) {
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  fill(buf);
  for (size_t i = size; i < sizeof buf; ++i)
    if (buf[i] != '#') ADD_FAILURE() << "byte " << i << " written past the " << size << " bytes";
  EXPECT_NE(std::memchr(buf, '\0', size), nullptr) << "text not terminated";
  // strnlen keeps this read within size even if no terminator was found, since a failed EXPECT
  // does not stop the function.
  return std::string(buf, strnlen(buf, size));
}

std::string cause(unsigned code) {
  return bounded(QUORLAN_CAUSE_TEXT_SIZE, [&](char* b) { GetLogFileCause(b, code); });
}
std::string value(int code, float v) {
  return bounded(QUORLAN_VALUE_TEXT_SIZE, [&](char* b) { GetLogFileValue(b, code, v); });
}
std::string when(time_t t) {
  return bounded(QUORLAN_TIME_TEXT_SIZE, [&](char* b) { format_time_for_display(b, t); });
}

class LogText : public ::testing::Test {
 protected:
  // TZ belongs to the whole process and Times leaves it at New York, so it is set back to UTC
  // before each test.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(LogText, Causes) {
  const struct {
    unsigned code;
    const char* text;
  } cases[] = {{0, "Login"},
               {3, "Return between thresholds"},  // the longest, exactly 25
               {4, "Alarm Acknowledged"},
               {7, "Send e-mail failed"},
               {17, "Battery Notification"},
               {18, "Debug Message"},
               {19, "Unknown"},
               {255, "Unknown"},
               {UINT_MAX, "Unknown"}};
  // The code is passed as a full unsigned, so UINT_MAX must reach the fallback text just as 19
  // does. The text of cause 3 needs its 25 characters and the terminator within
  // QUORLAN_CAUSE_TEXT_SIZE.
  for (const auto& c : cases) EXPECT_EQ(cause(c.code), c.text) << c.code;
}

// The cause picks how the value reads. Cause 8 has texts for exactly 0.25, 0.5 and 0.75 and gives
// a single blank for the other values tried; 15 and 16 read Closed at 1 and Open at 0 and 0.999;
// cause 2 prints four decimals. The longest text is that of -FLT_MAX: a sign, 39 digits, a point
// and 4 decimals make 45 characters, so the buffer needs at least 46 bytes.
TEST_F(LogText, Values) {
  const struct {
    int cause;
    float value;
    const char* text;
  } cases[] = {
      {8, 0.25f, "Off"},
      {8, 0.75f, "On"},
      {8, 0.5f, "Rebooted"},
      {8, 0.3f, " "},
      {8, 0.2500001f, " "},  // exact comparison
      {2, 1.5f, "1.5000"},
      {2, -0.00004f, "-0.0000"},
      {2, FLT_MAX, "340282346638528859811704183484516925440.0000"},
      {2, -FLT_MAX, "-340282346638528859811704183484516925440.0000"},
      {2, NAN, "nan"},
      {15, 1.0f, "Closed"},
      {16, 1.0f, "Closed"},
      {15, 0.0f, "Open"},
      {16, 0.999f, "Open"},
      {3, 1.5f, "--"},
      {0, 0.25f, "--"},
      {-1, 1.0f, "--"},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.cause, c.value), c.text) << c.cause;
}

// Only 0 reads Never; its neighbours 1 and -1 are ordinary times on either side of the epoch.
TEST_F(LogText, Times) {
  EXPECT_EQ(when(0), "Never");
  EXPECT_EQ(when(1700000000), "11-14-2023 10:13:20 PM");
  EXPECT_EQ(when(1), "01-01-1970 12:00:01 AM");
  EXPECT_EQ(when(-1), "12-31-1969 11:59:59 PM");
  // Times the calendar cannot hold give an empty text, not garbage (a
  // 32-bit time_t holds no such time).
  if constexpr (sizeof(time_t) == 8) {
    EXPECT_EQ(when(static_cast<time_t>(LLONG_MAX)), "");
  }
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  EXPECT_EQ(when(1700000000), "11-14-2023 05:13:20 PM") << "local time";
}

TEST(AddLogFileEntry, PublishesOneTabSeparatedLine) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  quorlan::testbed::SyslogReceiver receiver;
  EXPECT_EQ(AddLogFileEntry(0, 4, 7.0f, "admin acknowledged"), 1);
  EXPECT_EQ(AddLogFileEntry(1700000000, 2, 31.25f, "100% %s %n"), 1);
  // A null text leaves the fourth field empty but keeps the tab before it, so the line still
  // splits into four.
  EXPECT_EQ(AddLogFileEntry(1700000000, 8, 0.75f, nullptr), 1);
  ASSERT_TRUE(receiver.wait_for(3));
  auto lines = receiver.lines();
  EXPECT_EQ(lines[0].text, "Never\tAlarm Acknowledged\t--\tadmin acknowledged\r\n");
  EXPECT_EQ(lines[0].priority, LOG_USER | LOG_NOTICE);
  EXPECT_EQ(lines[0].tag, "syslog");
  EXPECT_EQ(lines[1].text, "11-14-2023 10:13:20 PM\tAlarm\t31.2500\t100% %s %n\r\n")
      << "the caller's text is never a format";
  EXPECT_EQ(lines[2].text, "11-14-2023 10:13:20 PM\tPower Outlet changed\tOn\t\r\n");
}

// InitLogConfig changes the syslog tag and facility for the process, so within one run this test
// has to come after the one above, which expects the tag "syslog" and LOG_USER.
TEST(AddLogFileEntry, UnderTheUnitTagAfterInitLogConfig) {
  quorlan::testbed::SyslogReceiver receiver;
  InitLogConfig();  // not attached: only the syslog identity is set
  AddLogFileEntry(0, 6, 0.0f, "boot");
  ASSERT_TRUE(receiver.wait_for(1));
  auto line = receiver.lines()[0];
  EXPECT_EQ(line.tag, "Zazi Zazuvir");
  EXPECT_EQ(line.priority, LOG_LOCAL0 | LOG_NOTICE);
  EXPECT_EQ(line.text, "Never\tStart-up\t--\tboot\r\n");
}

}  // namespace
