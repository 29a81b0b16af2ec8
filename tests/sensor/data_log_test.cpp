// The data log in real shared memory: the three full-log policies against a
// model, the position mapping, removals from a wrapped log, the nearly-full
// alert on a real named pipe, and several processes at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tests/sensor/alert_pipe_fixture.h"
#include "tests/sensor/data_log_fixture.h"

namespace {

using sensortest::Alert;
using sensortest::AlertPipe;
using sensortest::DataLog;

// The one message the nearly-full tests expect on the pipe; drained alerts are compared with it
// field by field.
constexpr Alert kNearlyFull{1, 15, 0, 0};

// Entries are told apart by their time; the sensor byte and the Fahrenheit
// flag are derived from it so that a record moved in pieces shows.
int add(int id) {
  // Every field is worked out from the id, so ids() can rebuild the expected record from the time
  // alone. Id 1001 gives sensor 248, type 0, value 250.25, flag 1 and text "r1001". The modulo
  // keeps the sensor within a byte, and quarters of ids this small are exact in a float, so plain
  // equality works on reading. The answer of AddDataLogFileEntry, the slot used, is passed
  // through.
  return AddDataLogFileEntry(static_cast<unsigned char>(id % 251), id,
                             static_cast<uint16_t>(id % 7), static_cast<float>(id) / 4,
                             static_cast<unsigned char>(id % 2),
                             ("r" + std::to_string(id)).c_str());
}

// The ids of all entries, oldest first, each checked whole.
std::vector<int> ids() {
  std::vector<int> out;
  // The walk ends at the first null entry rather than at state().count, so a gap in the positions
  // or a wrong bound shows up as a list of the wrong length.
  for (int p = 0;; ++p) {
    const DataLogFileEntry* e = GetDataLogFileEntry(p);
    if (!e) break;
    int id = e->time;
    EXPECT_EQ(e->sensor, id % 251) << id;
    EXPECT_EQ(e->type, id % 7) << id;
    EXPECT_EQ(e->value, static_cast<float>(id) / 4) << id;
    EXPECT_EQ(e->fahrenheit, id % 2) << id;
    EXPECT_EQ(std::string(e->text), "r" + std::to_string(id));
    out.push_back(id);
  }
  return out;
}

// What the log must hold under each policy, with the alert rule.
struct Model {
  explicit Model(uint8_t p) : policy(p) {}
  uint8_t policy;
  std::deque<int> entries;
  bool alert_sent = false;
  int alerts = 0;

  // Answers false just for a refused add. That return comes before the alert rule, so a refused
  // entry leaves alert_sent as it was.
  bool add(int id) {
    if (entries.size() == QUORLAN_LOG_SLOTS) {
      if (policy == QUORLAN_DATALOG_STOP) return false;
      // Restart empties the whole log, so the new entry ends up alone in it; wrap drops the oldest
      // one and the size stays at the limit.
      if (policy == QUORLAN_DATALOG_RESTART)
        entries.clear();
      else
        entries.pop_front();
    }
    entries.push_back(id);
    // The alert rule runs on adds, not on removals. Going from 900 to 901 entries counts one
    // alert, and further adds above 900 count none. If removals bring the log from 950 to 850, the
    // flag stays set until the next add finds 851 entries and clears it; after that a new crossing
    // alerts again.
    if (entries.size() > 900 && !alert_sent) {
      alert_sent = true;
      ++alerts;
    } else if (entries.size() <= 900) {
      alert_sent = false;
    }
    return true;
  }
  // Positions are taken from the end of the list to its start, each checked against what is left
  // at that moment. With entries 1 to 5, the list {1, 3} leaves 1, 3, 5, while {3, 1} leaves 1, 3,
  // 4, because position 3 is looked up after position 1 has gone. A repeated position therefore
  // removes a further entry if one has moved into its place.
  void remove_bulk(const std::vector<int>& positions) {
    for (auto p = positions.rbegin(); p != positions.rend(); ++p)
      if (*p >= 0 && *p < static_cast<int>(entries.size())) entries.erase(entries.begin() + *p);
  }
  std::vector<int> list() const { return {entries.begin(), entries.end()}; }
};

TEST_F(DataLog, FirstEntry) {
  EXPECT_EQ(GetDataLogFileEntry(0), nullptr);
  const std::string text(100, 't');
  // The type 0x8001 needs all 16 bits, so storing it in a narrower field would fail the check
  // below.
  EXPECT_EQ(AddDataLogFileEntry(9, 1700000000, 0x8001, 21.5f, 1, text.c_str()), 0);
  EXPECT_EQ(state().count, 1);
  EXPECT_EQ(state().next_slot, 1);
  const DataLogFileEntry* e = GetDataLogFileEntry(0);
  // The getter hands out a pointer into the shared area itself. This is an ASSERT because the
  // checks that follow read through the pointer.
  ASSERT_EQ(e, &area().data[0]);
  EXPECT_EQ(GetDataLogFileEntry_raw(0), e);
  EXPECT_EQ(e->sensor, 9);
  EXPECT_EQ(e->time, 1700000000);
  EXPECT_EQ(e->type, 0x8001);
  EXPECT_EQ(e->value, 21.5f);
  EXPECT_EQ(e->fahrenheit, 1);
  EXPECT_EQ(std::string(e->text), std::string(66, 't')) << "cut with its terminator";
  EXPECT_EQ(GetDataLogFileEntry(1), nullptr);
  EXPECT_EQ(GetDataLogFileEntry(-1), nullptr);
  EXPECT_EQ(GetDataLogFileEntry_raw(1), nullptr);
  // A null text is accepted and stored as an empty string; the answer 1 is the second slot.
  EXPECT_EQ(AddDataLogFileEntry(1, 1, 1, 1.0f, 0, nullptr), 1);
  EXPECT_STREQ(GetDataLogFileEntry(1)->text, "");
}

TEST_F(DataLog, FullLogPolicies) {
  struct Case {
    uint8_t policy;
    // Zero is ambiguous here: the stop policy answers it for a refused add, the others for a store
    // in slot 0. The count, next slot and ids below tell the two apart.
    int answer;  // of the add after 1000 entries
    int count;
    int next_slot;
    // Under wrap, position p is read from slot (next_slot + p) % 1000. With next_slot 1, position
    // 0 is slot 1 with id 1, and position 999 is slot 0 with id 5000. Policy 7 stores the same way
    // but reads position p from slot p, so 5000 comes first and 999 last.
    int first_id;  // at position 0 afterwards
    int last_id;   // at position count - 1
  } cases[] = {
      {QUORLAN_DATALOG_STOP, 0, 1000, 1000, 0, 999},
      {QUORLAN_DATALOG_RESTART, 0, 1, 1, 5000, 5000},
      {QUORLAN_DATALOG_WRAP, 0, 1000, 1, 1, 5000},
      {7, 0, 1000, 1, 5000, 999},  // wraps, but only 2 maps positions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    RemoveAllDataLogFileEntries();
    set_policy(c.policy);
    // The log starts empty, so id and slot number agree for the first 1000 adds.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(add(i), i);
    EXPECT_EQ(state().next_slot, 1000);
    EXPECT_EQ(add(5000), c.answer);
    EXPECT_EQ(state().count, c.count);
    EXPECT_EQ(state().next_slot, c.next_slot);
    EXPECT_EQ(GetDataLogFileEntry(0)->time, c.first_id);
    EXPECT_EQ(GetDataLogFileEntry(c.count - 1)->time, c.last_id);
  }
  // The wrap policy keeps going round: the next add overwrites slot 1.
  RemoveAllDataLogFileEntries();
  set_policy(QUORLAN_DATALOG_WRAP);
  // Ids 0 to 1000 make one add more than there are slots, so id 1000 has already replaced id 0 in
  // slot 0.
  for (int i = 0; i < 1001; ++i) add(i);
  EXPECT_EQ(add(1001), 1);
  EXPECT_EQ(GetDataLogFileEntry_raw(1)->time, 1001);
  // With next_slot now 2, the oldest entry is in slot 2 and position 999 comes round to slot 1.
  EXPECT_EQ(GetDataLogFileEntry(0)->time, 2);
  EXPECT_EQ(GetDataLogFileEntry(999)->time, 1001);
}

TEST_F(DataLog, RemovalsFromAWrappedLogKeepTheOrder) {
  set_policy(QUORLAN_DATALOG_WRAP);
  Model model(QUORLAN_DATALOG_WRAP);
  // After 1300 adds, slots 0 to 299 hold ids 1000 to 1299 and slots 300 to 999 hold ids 300 to
  // 999. The oldest entry is thus in the middle of the array, where a removal that confused
  // positions with slots would take the wrong one.
  for (int i = 0; i < 1300; ++i) model.add(i), add(i);
  ASSERT_EQ(state().next_slot, 300) << "wrapped";

  EXPECT_EQ(RemoveDataLogFileEntry(0), 1);
  model.remove_bulk({0});
  EXPECT_EQ(ids(), model.list()) << "oldest first after removing from a wrapped log";
  EXPECT_EQ(state().count, 999);
  // Next slot equals count again: the removal has laid the remaining entries out from slot 0,
  // oldest first, with the one free slot at the end.
  EXPECT_EQ(state().next_slot, 999);

  EXPECT_EQ(add(2000), 999) << "the next add fills the freed slot";
  model.add(2000);
  EXPECT_EQ(ids(), model.list());
  EXPECT_EQ(add(2001), 0) << "and the one after overwrites the oldest";
  model.add(2001);
  EXPECT_EQ(ids(), model.list());

  // The log holds 1000 entries and has wrapped again. Read from the end, -3 and 5000 are skipped,
  // then 999, 998, 500, 10 and 0 are removed, which leaves 995.
  const std::vector<int> bulk = {0, 10, 500, 998, 999, 5000, -3};
  RemoveBulkDataLogFileEntries(bulk.data(), static_cast<int>(bulk.size()));
  model.remove_bulk(bulk);
  EXPECT_EQ(ids(), model.list());
  // The position just past the last entry is refused with 0 and changes nothing.
  EXPECT_EQ(RemoveDataLogFileEntry(static_cast<int>(model.entries.size())), 0);
  EXPECT_EQ(ids(), model.list());
}

// A wrapped log reordered around removals at every kind of place: the
// oldest entry in the first or the second half of the slots, the removed
// entries near the oldest or near the newest.
TEST_F(DataLog, RemovalsAnywhereInAWrappedLogKeepTheOrder) {
  struct Case {
    int next_slot;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {300, {0}}, {300, {900}},    {700, {900}},      {700, {10}},
      {1, {998}}, {999, {0, 999}}, {450, {400, 401}}, {550, {5, 600, 990}},
  };
  set_policy(QUORLAN_DATALOG_WRAP);
  for (const Case& c : cases) {
    RemoveAllDataLogFileEntries();
    Model model(QUORLAN_DATALOG_WRAP);
    for (int i = 0; i < QUORLAN_LOG_SLOTS + c.next_slot; ++i) model.add(i), add(i);
    ASSERT_EQ(state().next_slot, c.next_slot);
    RemoveBulkDataLogFileEntries(c.positions.data(), static_cast<int>(c.positions.size()));
    model.remove_bulk(c.positions);
    EXPECT_EQ(ids(), model.list()) << "wrapped at " << c.next_slot;
    EXPECT_EQ(state().next_slot, state().count);
  }
}

TEST_F(DataLog, BulkRemovalKeepsWholeRecords) {
  for (int i = 1; i <= 5; ++i) add(i);
  const int list[] = {1, 3};
  // The answer 1 is not a count, as two entries go here. Below, an empty list and a null list also
  // answer 1 and leave the log alone.
  EXPECT_EQ(RemoveBulkDataLogFileEntries(list, 2), 1);
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(RemoveBulkDataLogFileEntries(list, 0), 1);
  EXPECT_EQ(RemoveBulkDataLogFileEntries(nullptr, 3), 1);
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(RemoveAllDataLogFileEntries(), 1);
  EXPECT_EQ(state().count, 0);
  EXPECT_EQ(state().next_slot, 0);
  EXPECT_EQ(GetDataLogFileEntry(0), nullptr);
}

// Random adds and removals under each policy, compared with the model after
// every step, alerts included.
TEST_F(DataLog, AgreesWithTheModelUnderEveryPolicy) {
  for (uint8_t policy : {QUORLAN_DATALOG_STOP, QUORLAN_DATALOG_RESTART, QUORLAN_DATALOG_WRAP}) {
    SCOPED_TRACE(static_cast<int>(policy));
    // A new pipe for each policy keeps its alerts apart, so the final count covers this policy's
    // crossings alone.
    AlertPipe pipe;
    RemoveAllDataLogFileEntries();
    // Removing all entries leaves this flag as it is, so it has to be cleared by hand to match a
    // fresh model.
    state().full_alert_sent = 0;
    set_policy(policy);
    Model model(policy);
    // A fixed seed for each policy makes a failing step number repeatable.
    std::mt19937 rng(policy + 1);
    int id = 0;
    // Start near full so that most steps work on a full or wrapped log.
    for (int i = 0; i < 990; ++i) model.add(++id), add(id);
    for (int step = 0; step < 4000; ++step) {
      // Out of 1000 values, 880 add an entry, 118 remove some and 2 empty the log, which keeps it
      // near the limit most of the time.
      unsigned op = rng() % 1000;
      if (op < 880) {
        // A refused add answers 0, the same as a store in slot 0, so the unchanged count is what
        // proves the refusal.
        int count_before = state().count;
        bool stored = model.add(++id);
        int slot = add(id);
        if (!stored) {
          EXPECT_EQ(slot, 0);
          EXPECT_EQ(state().count, count_before);
        }
      } else if (op < 998) {
        std::vector<int> list(rng() % 8);
        int size = static_cast<int>(model.entries.size());
        // Positions run from -1 to size + 1, so a list can hold one value below the range and two
        // beyond it. Repeats can occur too.
        for (int& p : list) p = static_cast<int>(rng() % static_cast<unsigned>(size + 3)) - 1;
        // A list of one goes through the single removal; all other lengths, including an empty
        // list, go through the bulk call. The model treats both alike.
        if (list.size() == 1) {
          int expect = list[0] >= 0 && list[0] < size ? 1 : 0;
          EXPECT_EQ(RemoveDataLogFileEntry(list[0]), expect);
        } else {
          RemoveBulkDataLogFileEntries(list.data(), static_cast<int>(list.size()));
        }
        model.remove_bulk(list);
      } else {
        RemoveAllDataLogFileEntries();
        model.entries.clear();
      }
      // Adds get the full comparison on every fiftieth step, removals at once; the alert flag
      // below is compared on each step.
      if (step % 50 == 0 || op >= 880) {
        ASSERT_EQ(ids(), model.list()) << "step " << step;
      }
      ASSERT_EQ(state().full_alert_sent != 0, model.alert_sent) << "step " << step;
    }
    ASSERT_EQ(ids(), model.list());
    EXPECT_EQ(pipe.drain().size(), static_cast<size_t>(model.alerts));
  }
}

TEST_F(DataLog, NearlyFullAlertOncePerCrossing) {
  AlertPipe pipe;
  // Exactly 900 entries is still below the alert; the next add, the 901st, crosses the limit.
  for (int i = 0; i < 900; ++i) add(i);
  EXPECT_TRUE(pipe.drain().empty());
  add(900);
  EXPECT_EQ(pipe.drain(), (std::vector<Alert>{kNearlyFull}));
  EXPECT_EQ(state().full_alert_sent, 1);
  // The alert time is the time of the entry that crossed the limit, not the clock.
  EXPECT_EQ(state().full_alert_time, 900);
  for (int i = 901; i < 950; ++i) add(i);
  EXPECT_TRUE(pipe.drain().empty()) << "no second alert while above 900";

  std::vector<int> front(100);
  // A hundred zeros remove the hundred oldest entries, as each zero names whatever is first at its
  // moment. That takes the log from 950 to 850.
  for (int& p : front) p = 0;
  RemoveBulkDataLogFileEntries(front.data(), 100);
  EXPECT_EQ(state().count, 850);
  EXPECT_EQ(state().full_alert_sent, 1) << "removals alone do not re-arm the alert";
  // The first of these adds finds 851 entries and clears the flag. The fiftieth reaches 900, which
  // is still no crossing.
  for (int i = 0; i < 50; ++i) add(2000 + i);
  EXPECT_EQ(state().count, 900);
  EXPECT_EQ(state().full_alert_sent, 0);
  EXPECT_TRUE(pipe.drain().empty());
  add(3000);
  EXPECT_EQ(pipe.drain(), (std::vector<Alert>{kNearlyFull}));
  EXPECT_EQ(state().full_alert_time, 3000);
}

TEST_F(DataLog, AlertWithoutReaderNeitherBlocksNorHoldsTheLock) {
  AlertPipe pipe(false);  // the daemon made the pipe but is not reading
  for (int i = 0; i < 900; ++i) add(i);
  // The add runs in a child process, so one that blocked on the pipe would not hang the test
  // itself. A failed EXPECT there would not reach the parent's results, so the child reports
  // through its exit status.
  EXPECT_TRUE(sensortest::returns_promptly([] {
    add(900);
    if (state().full_alert_sent != 1) ::_exit(2);
  }));
  // The child's add is in the log and the lock is free for the next caller.
  EXPECT_EQ(state().count, 901);
  // Taking and releasing the lock in another child would hang if the earlier add had kept it.
  EXPECT_TRUE(sensortest::returns_promptly([] {
    db_lock(QUORLAN_SEM_LOG);
    db_unlock(QUORLAN_SEM_LOG);
  }));
  EXPECT_TRUE(sensortest::returns_promptly([] { RemoveDataLogFileEntry(0); }));
  EXPECT_EQ(state().count, 900);
}

// Several processes add and remove at once: nothing is lost or doubled and
// every writer's entries stay in the order it added them.
TEST_F(DataLog, ConcurrentWritersStayConsistent) {
  for (uint8_t policy : {QUORLAN_DATALOG_STOP, QUORLAN_DATALOG_WRAP}) {
    SCOPED_TRACE(static_cast<int>(policy));
    RemoveAllDataLogFileEntries();
    set_policy(policy);
    constexpr int kWriters = 4;
    // Four writers with 200 adds make 800, so the stop policy refuses none and the count below can
    // be exact. With 600 each they make 2400, far more than the slots, so the wrap policy does
    // overwrite.
    const int adds = policy == QUORLAN_DATALOG_WRAP ? 600 : 200;
    constexpr int kRemovals = 30;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
      pid_t pid = ::fork();
      if (pid == 0) {
        int removed = 0;
        for (int i = 0; i < adds; ++i) {
          // The time holds writer and sequence; position 0 is somebody's oldest.
          AddDataLogFileEntry(static_cast<unsigned char>(w), w * 100000 + i, 1, 0.0f, 0, "c");
          // Under the stop policy 200 / 30 is 6, so i = 0, 6 and so on to 198 gives 34 tries;
          // under wrap it is 30. Both fit in the 8 bits of the exit status that carries the total
          // back.
          if (i % (adds / kRemovals) == 0) removed += RemoveDataLogFileEntry(0);
        }
        ::_exit(removed);
      }
      kids.push_back(pid);
    }
    int removed = 0;
    for (pid_t pid : kids) {
      int status = 0;
      // All writers must have ended before the log is read, as the checks below take no lock.
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      removed += WEXITSTATUS(status);
    }
    if (policy == QUORLAN_DATALOG_STOP) {
      EXPECT_EQ(state().count, kWriters * adds - removed) << "no add or removal lost";
    }
    std::vector<int> last(kWriters, -1);
    for (int p = 0; p < state().count; ++p) {
      const DataLogFileEntry* e = GetDataLogFileEntry(p);
      ASSERT_NE(e, nullptr);
      // The time 300005 splits into writer 3 and sequence 5. The sensor byte must name the same
      // writer, which shows that no record was mixed from two.
      int w = e->time / 100000, seq = e->time % 100000;
      ASSERT_EQ(e->sensor, w);
      // Sequences need to rise but not by one, since removals and overwriting take entries away. A
      // doubled entry fails too, as it would not be greater than the last.
      ASSERT_GT(seq, last[static_cast<size_t>(w)]) << "writer " << w << " at " << p;
      last[static_cast<size_t>(w)] = seq;
    }
    EXPECT_LE(state().count, 1000);
  }
}

}  // namespace

namespace {

TEST(DataLogUnattached, TouchesNothing) {
  // The rest of the test depends on the null pointer, so it stops here if a segment is attached.
  ASSERT_EQ(mylog, nullptr);
  EXPECT_EQ(AddDataLogFileEntry(1, 1, 1, 1.0f, 0, "x"), 0);
  EXPECT_EQ(GetDataLogFileEntry(0), nullptr);
  EXPECT_EQ(GetDataLogFileEntry_raw(0), nullptr);
  EXPECT_EQ(RemoveDataLogFileEntry(0), 0);
  const int list[] = {0};
  // Both bulk calls answer 1 even with no log, while the single removal answers 0. The event log
  // differs: all three of its removals answer 0 when unattached.
  EXPECT_EQ(RemoveBulkDataLogFileEntries(list, 1), 1);
  EXPECT_EQ(RemoveAllDataLogFileEntries(), 1);
}

}  // namespace
