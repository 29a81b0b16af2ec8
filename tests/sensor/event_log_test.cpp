// The stored event log in a real RuntimeSegment, changed under the real
// log lock of the shared semaphore set.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "testbed/util.h"
#include "tests/support/shm_fixture.h"
#include "tests/support/tool_path.h"

namespace {

// Drives the event log calls against a shared-memory segment and checks them by reading the
// segment itself. area() views the mylog pointer as a LogArea, fill() puts known records in it and
// sets the count, and texts() lists the records the count still covers. A test fills first, calls
// the library, then reads back the count, the texts or the raw bytes. The fixture tests need the
// attached segment that EventLog holds; the last test needs mylog to be null.
LogArea* area() { return static_cast<LogArea*>(static_cast<void*>(mylog)); }

// Fills `n` entries E1..En and marks every slot so that stray writes show.
void fill(int n) {
  for (int i = 0; i < QUORLAN_LOG_SLOTS; ++i) {
    LogFileEntry& e = area()->events[i];
    std::memset(&e, 0, sizeof e);
    e.time = 1000 + i;
    e.cause = static_cast<uint8_t>(i % 19);
    e.value = static_cast<float>(i);
    std::snprintf(e.text, sizeof e.text, "E%d", i + 1);
  }
  // The count alone decides which records exist: after fill(3) slot 3 still holds E4, so index 3
  // must be refused by the count and not because the slot is empty.
  area()->event_state.count = n;
}

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (int i = 0; i < area()->event_state.count; ++i) out.push_back(area()->events[i].text);
  return out;
}

using Strings = std::vector<std::string>;

class EventLog : public ::testing::Test {
 protected:
  qtest::ShmDatabase db{{.heap_kb = 4, .ports = 1}};
};

TEST_F(EventLog, Getter) {
  fill(3);
  EXPECT_EQ(GetLogFileEntry(2), &area()->events[2]) << "a pointer into the segment, no copy";
  // Pins the byte layout: the offset of the events plus one whole entry comes to 312 bytes, so a
  // change to either shows here.
  EXPECT_EQ(reinterpret_cast<char*>(GetLogFileEntry(1)) - reinterpret_cast<char*>(mylog), 312);
  for (int bad : {3, -1, 1000, INT32_MIN}) EXPECT_EQ(GetLogFileEntry(bad), nullptr) << bad;
}

TEST_F(EventLog, RemoveOne) {
  fill(3);
  EXPECT_EQ(RemoveLogFileEntry(0), 1);
  EXPECT_EQ(texts(), (Strings{"E2", "E3"}));
  EXPECT_EQ(area()->events[1].time, 1002);
  EXPECT_EQ(area()->events[1].value, 2.0f);
  // The snapshot spans the whole LogArea, so a refused call that touched the count, the states or
  // the data records would be caught too.
  std::vector<char> before(sizeof(LogArea));
  std::memcpy(before.data(), area(), before.size());
  EXPECT_EQ(RemoveLogFileEntry(2), 0);
  EXPECT_EQ(RemoveLogFileEntry(-1), 0);
  EXPECT_EQ(std::memcmp(before.data(), area(), before.size()), 0)
      << "a refused index changes nothing";
  EXPECT_EQ(RemoveLogFileEntry(1), 1);
  EXPECT_EQ(texts(), (Strings{"E2"}));
}

TEST_F(EventLog, RemoveBulkAndAll) {
  fill(5);
  const int odd[] = {1, 3};
  // The list is taken from its last element down: 3 removes E4, then 1 removes E2. Taken from the
  // front, 1 would shift the rest and 3 would then hit E5, leaving E1, E3 and E4.
  EXPECT_EQ(RemoveBulkLogFileEntries(odd, 2), 1);
  EXPECT_EQ(texts(), (Strings{"E1", "E3", "E5"}));

  fill(2);
  const int mixed[] = {0, 5};
  EXPECT_EQ(RemoveBulkLogFileEntries(mixed, 2), 1);
  EXPECT_EQ(texts(), (Strings{"E2"}));

  fill(4);
  EXPECT_EQ(RemoveBulkLogFileEntries(odd, 0), 1);
  EXPECT_EQ(RemoveBulkLogFileEntries(nullptr, 3), 1);
  EXPECT_EQ(texts().size(), 4u);

  fill(QUORLAN_LOG_SLOTS);
  EXPECT_EQ(RemoveAllLogFileEntries(), 1);
  EXPECT_EQ(area()->event_state.count, 0);
  EXPECT_STREQ(area()->events[999].text, "E1000") << "records stay in place";
}

TEST_F(EventLog, BulkMatchesTheWalkOnTheSegment) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    int count = std::uniform_int_distribution<int>(0, 1000)(rng);
    std::vector<int> list(std::uniform_int_distribution<size_t>(0, 300)(rng));
    for (int& v : list) v = std::uniform_int_distribution<int>(-3, count + 3)(rng);
    fill(count);
    std::vector<LogFileEntry> model(area()->events, area()->events + QUORLAN_LOG_SLOTS);
    int c = count;
    // The test comes before the decrement, so k runs from the last position down to 0 and an empty
    // list runs no step. Each position is judged against c at that moment: with 3 records and the
    // list {2, 2}, the first 2 removes E3 and the second is skipped because c is now 2.
    for (size_t k = list.size(); k-- > 0;) {
      if (list[k] < 0 || list[k] >= c) continue;
      for (int i = list[k] + 1; i < c; ++i) model[i - 1] = model[i];
      --c;
    }
    RemoveBulkLogFileEntries(list.data(), static_cast<int>(list.size()));
    ASSERT_EQ(area()->event_state.count, c);
    ASSERT_EQ(std::memcmp(model.data(), area()->events, sizeof(LogFileEntry) * c), 0)
        << "trial " << trial;
  }
}

TEST_F(EventLog, RemovalsWaitForTheLogLock) {
  fill(3);
  // Taken before the fork, so the child finds the lock held at its first removal.
  db_lock(QUORLAN_SEM_LOG);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int list[] = {0};
    int ok = RemoveLogFileEntry(0) + RemoveBulkLogFileEntries(list, 1) + RemoveAllLogFileEntries();
    ::_exit(ok == 3 ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // EXPECT rather than ASSERT: the test must go on to unlock, or the child would be left waiting
  // on the lock.
  EXPECT_EQ(area()->event_state.count, 3) << "a removal went ahead of the lock";
  db_unlock(QUORLAN_SEM_LOG);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(area()->event_state.count, 0);
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 1) << "the lock is free again";
}

TEST_F(EventLog, CountOutsideTheSlotsIsBounded) {
  fill(0);
  area()->event_state.count = 5000;
  EXPECT_EQ(GetLogFileEntry(1000), nullptr);
  EXPECT_NE(GetLogFileEntry(999), nullptr);
  EXPECT_EQ(RemoveLogFileEntry(1500), 0);
  // The count is cut to 1000 before the removal, so it ends at 999 and not at 4999.
  EXPECT_EQ(RemoveLogFileEntry(999), 1);
  EXPECT_EQ(area()->event_state.count, 999);
  area()->event_state.count = -7;
  EXPECT_EQ(GetLogFileEntry(0), nullptr);
  EXPECT_EQ(RemoveLogFileEntry(0), 0);
}

TEST_F(EventLog, InitLogFileResetsStateNotRecords) {
  fill(7);
  DataLogState& d = area()->data_state;
  d.next_slot = 40;
  d.count = 40;
  d.status1 = 9;
  d.status2 = 9;
  d.full_alert_sent = 1;
  d.full_alert_time = 12345;
  area()->event_state.status1 = 0;
  area()->event_state.status2 = 5;
  area()->data[3].value = 2.5f;
  InitLogFile(0);
  EXPECT_EQ(area()->event_state.count, 0);
  EXPECT_EQ(area()->event_state.status1, 1);
  EXPECT_EQ(area()->event_state.status2, 0);
  EXPECT_EQ(d.next_slot, 0);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.status1, 1);
  EXPECT_EQ(d.status2, 0);
  EXPECT_EQ(d.full_alert_sent, 1);
  EXPECT_EQ(d.full_alert_time, 12345);
  EXPECT_STREQ(area()->events[6].text, "E7");
  EXPECT_EQ(area()->data[3].value, 2.5f);
  InitLogFile(12);
  EXPECT_EQ(area()->event_state.count, 12);
  InitLogFile(5000);
  EXPECT_EQ(area()->event_state.count, QUORLAN_LOG_SLOTS);
}

TEST_F(EventLog, InitLogConfigWritesOnlyItsBytes) {
  ConfigSegment* cfg = &db.cfg();
  std::memset(cfg->eventlog_config, 0xAA, sizeof cfg->eventlog_config);
  std::memset(cfg->datalog_config, 0xAA, sizeof cfg->datalog_config);
  cfg->used_list = 0x12345678;
  InitLogConfig();
  // 0xAA marks a byte that must stay unwritten: byte 0 of the event settings, bytes 4 and 11 of
  // the data settings.
  const uint8_t ev[8] = {0xAA, 1, 0, 0, 0, 0, 0, 0};
  const uint8_t dl[12] = {2, 1, 0, 0, 0xAA, 0, 0, 0, 0, 0, 0, 0xAA};
  EXPECT_EQ(std::memcmp(cfg->eventlog_config, ev, sizeof ev), 0);
  EXPECT_EQ(std::memcmp(cfg->datalog_config, dl, sizeof dl), 0);
  EXPECT_EQ(cfg->used_list, 0x12345678u);
}

TEST_F(EventLog, ToolShowsAndPrunes) {
  ::setenv("TZ", "UTC", 1);
  fill(3);
  area()->events[0].time = 0;
  area()->events[1].cause = QUORLAN_CAUSE_ALARM;
  area()->events[1].value = 1.5f;
  area()->events[1].time = 1700000000;
  // The third row shows what fill() stored: cause 2 and time 1002, which is 16 minutes 42 seconds
  // past midnight. The first row reads Never because its time is 0.
  auto r = quorlan::testbed::run({qtest::tool_path(), "log", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0\tNever\tLogin\t--\tE1\n"
            "1\t11-14-2023 10:13:20 PM\tAlarm\t1.5000\tE2\n"
            "2\t01-01-1970 12:16:42 AM\tAlarm\t2.0000\tE3\n");
  // Given in any order, the indexes name what 'show' printed.
  r = quorlan::testbed::run({qtest::tool_path(), "log", "rm", "2", "0", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(texts(), (Strings{"E2"}));
  EXPECT_EQ(quorlan::testbed::run({qtest::tool_path(), "log", "rm", "x"}).status, 2);
  EXPECT_EQ(quorlan::testbed::run({qtest::tool_path(), "log", "clear"}).status, 0);
  EXPECT_EQ(area()->event_state.count, 0);
}

// Before the segments are attached the pointers are null: nothing is
// touched, nothing crashes, and the removals that always answer 1 still do.
TEST(EventLogDetached, DoesNothing) {
  ASSERT_EQ(mylog, nullptr);
  const int list[] = {0};
  EXPECT_EQ(GetLogFileEntry(0), nullptr);
  EXPECT_EQ(RemoveLogFileEntry(0), 0);
  EXPECT_EQ(RemoveAllLogFileEntries(), 1);
  EXPECT_EQ(RemoveBulkLogFileEntries(list, 1), 1);
  // Nothing is checked after these two calls: it is enough that they return while the pointers are
  // null.
  InitLogFile(3);
  InitLogConfig();
}

}  // namespace
