// The four calls that take a time_t, from C programs built with 32-bit and
// with 64-bit time against the 32-bit library, and the stored 32-bit times
// of readings past 2038 (kept at the edge of the range, never wrapped).
#include <gtest/gtest.h>

#include <syslog.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "quorlan/sensor.h"
#include "testbed/split.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"
#include "tests/support/shm_fixture.h"

namespace {

constexpr int32_t kLatest = std::numeric_limits<int32_t>::max();
constexpr int32_t kEarliest = std::numeric_limits<int32_t>::min();

struct Case {
  const char* time;
  const char* text;  // format_time_for_display in UTC
  int32_t stored;    // DataLogFileEntry.time
};

class Time64 : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    db_ = std::make_unique<qtest::ShmDatabase>();
    RemoveAllDataLogFileEntries();
  }

  // Runs one caller with the cases' times and checks, for each time, its
  // text, its two syslog lines and its stored reading.
  void check_caller(const char* program, size_t time_size, const std::vector<Case>& cases) {
    quorlan::testbed::SyslogReceiver log;
    std::vector<std::string> argv{program};
    for (const Case& c : cases) argv.push_back(c.time);
    quorlan::testbed::RunResult r = quorlan::testbed::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = quorlan::testbed::split(r.out, '\n');
    ASSERT_EQ(out.size(), cases.size() + 2) << r.out;  // the size line, the texts, ""
    EXPECT_EQ(out[0], std::to_string(time_size)) << "sizeof(time_t) of " << program;
    ASSERT_TRUE(log.wait_for(2 * cases.size()));
    std::vector<quorlan::testbed::SyslogLine> lines = log.lines();
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(program) + " " + c.time);
      EXPECT_EQ(out[i + 1], c.text);
      EXPECT_EQ(lines[2 * i].text, std::string(c.text) + "\tLogin\t--\tevent " + c.time + "\r\n");
      EXPECT_EQ(lines[2 * i + 1].text,
                std::string(c.text) + "\tTemperature\t21.5C\treading " + c.time + "\r\n");
      const DataLogFileEntry* e = GetDataLogFileEntry(static_cast<int>(i));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->time, c.stored);
      EXPECT_EQ(e->value, 21.5f);
      EXPECT_EQ(std::string(e->text), std::string("reading ") + c.time);
    }
  }

 private:
  std::unique_ptr<qtest::ShmDatabase> db_;
};

TEST_F(Time64, ClassicCallerOnA32BitTarget) {
  if (sizeof(time_t) != 4) GTEST_SKIP() << "time_t is 64 bits on this target";
  check_caller(TIME_CALLER_CLASSIC, 4,
               {{"1700000000", "11-14-2023 10:13:20 PM", 1700000000},
                {"2147483647", "01-19-2038 03:14:07 AM", kLatest},
                {"-2147483648", "12-13-1901 08:45:52 PM", kEarliest}});
}

TEST_F(Time64, WideCallerOnA32BitTarget) {
  if (sizeof(time_t) != 4) GTEST_SKIP() << "time_t is 64 bits on this target";
  check_caller(TIME_CALLER_WIDE, 8,
               {{"1700000000", "11-14-2023 10:13:20 PM", 1700000000},
                {"2147483648", "01-19-2038 03:14:08 AM", kLatest},
                {"2240524800", "12-31-2040 12:00:00 AM", kLatest},
                {"-2147483649", "12-13-1901 08:45:51 PM", kEarliest},
                {"0", "Never", 0}});
}

// On a 64-bit target every program passes a 64-bit time to the classic
// names: the same edges, straight from here.
TEST_F(Time64, StoredTimeKeepsTheEdgeOnA64BitTarget) {
  if (sizeof(time_t) != 8) GTEST_SKIP() << "time_t is 32 bits here: see the wide caller";
  const int64_t times[] = {2240524800, -2147483649LL, 1700000000};
  const int32_t stored[] = {kLatest, kEarliest, 1700000000};
  for (int64_t t : times) AddDataLogFileEntry(1, static_cast<time_t>(t), 1, 1.0f, 0, "x");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetDataLogFileEntry(i)->time, stored[i]) << times[i];
  char text[QUORLAN_TIME_TEXT_SIZE];
  format_time_for_display(text, static_cast<time_t>(times[0]));
  EXPECT_STREQ(text, "12-31-2040 12:00:00 AM");
}

}  // namespace
