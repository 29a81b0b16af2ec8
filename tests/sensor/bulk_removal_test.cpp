// The one-pass bulk removal against a direct model of the one-by-one walk:
// the same entries, byte for byte, for any list.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "sensor/log_internal.h"

namespace {

using Slots = std::vector<LogFileEntry>;

// Every slot distinct, so that any wrong move shows.
Slots numbered(int salt) {
  Slots slots(QUORLAN_LOG_SLOTS);
  for (int i = 0; i < QUORLAN_LOG_SLOTS; ++i) {
    std::memset(&slots[i], 0, sizeof slots[i]);
    slots[i].time = salt * 100000 + i;
    slots[i].cause = static_cast<uint8_t>(i % 19);
    slots[i].value = static_cast<float>(i) / 4;
    std::snprintf(slots[i].text, sizeof slots[i].text, "entry %d of %d", i, salt);
  }
  return slots;
}

// The walk as the event log has always done it: from the list's last
// element to its first, each in-range index removed by copying every later
// entry down one slot.
int walk_model(Slots& slots, int count, const std::vector<int>& list) {
  for (size_t k = list.size(); k-- > 0;) {
    int v = list[k];
    if (v < 0 || v >= count) continue;
    for (int i = v + 1; i < count; ++i) slots[i - 1] = slots[i];
    --count;
  }
  return count;
}

int one_pass(Slots& slots, int count, const std::vector<int>& list) {
  quorlan::logs::BulkPlan plan;
  quorlan::logs::plan_bulk_removal(count, list.data(), static_cast<int>(list.size()), plan);
  quorlan::logs::apply_bulk_removal(slots.data(), plan);
  return plan.new_count;
}

void expect_same(int count, const std::vector<int>& list) {
  Slots model = numbered(count), fast = model;
  int model_count = walk_model(model, count, list);
  int fast_count = one_pass(fast, count, list);
  ASSERT_EQ(fast_count, model_count);
  // Slots from the new count on are no entries: what stays there is free.
  for (int i = 0; i < model_count; ++i)
    ASSERT_EQ(std::memcmp(&model[i], &fast[i], sizeof(LogFileEntry)), 0)
        << "slot " << i << ": " << fast[i].text << " where the walk leaves " << model[i].text;
}

TEST(BulkRemoval, NamedCases) {
  const struct {
    const char* name;
    int count;
    std::vector<int> list;
    int left;
  } cases[] = {
      {"increasing names exact entries", 5, {1, 3}, 3},
      {"out of range skipped", 2, {0, 5}, 1},
      {"empty list", 5, {}, 5},
      {"decreasing shifts", 5, {3, 1}, 3},
      {"repeats remove again", 5, {2, 2, 2}, 2},
      {"negative and huge", 4, {-1, INT_MIN, INT_MAX, 4}, 4},
      {"everything", 3, {0, 1, 2}, 0},
      {"more than there is", 2, {0, 0, 0, 0, 0}, 0},
      {"empty log", 0, {0, 1}, 0},
      {"full log, last", 1000, {999}, 999},
      {"full log, first", 1000, {0}, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.count, c.list);
    Slots slots = numbered(1);
    EXPECT_EQ(one_pass(slots, c.count, c.list), c.left);
  }
  // 1, 3 of E0..E4 leaves E0, E2, E4.
  Slots slots = numbered(1);
  one_pass(slots, 5, {1, 3});
  EXPECT_STREQ(slots[0].text, "entry 0 of 1");
  EXPECT_STREQ(slots[1].text, "entry 2 of 1");
  EXPECT_STREQ(slots[2].text, "entry 4 of 1");
}

TEST(BulkRemoval, CountOutsideTheSlotsIsBounded) {
  // A count another program corrupted never takes the walk past the array.
  quorlan::logs::BulkPlan plan;
  const int list[] = {1500, 999};
  quorlan::logs::plan_bulk_removal(5000, list, 2, plan);
  EXPECT_EQ(plan.old_count, 1000);
  EXPECT_EQ(plan.new_count, 999);
  quorlan::logs::plan_bulk_removal(-3, list, 2, plan);
  EXPECT_EQ(plan.old_count, 0);
  EXPECT_EQ(plan.new_count, 0);
}

TEST(BulkRemoval, RandomListsMatchTheWalk) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 1500; ++trial) {
    int count = trial % 3 == 0 ? pick(0, 12) : pick(0, 1000);
    int n = pick(0, trial % 5 == 0 ? 1200 : 60);
    std::vector<int> list(static_cast<size_t>(n));
    for (int& v : list) {
      switch (pick(0, 9)) {
        case 0: v = pick(-5, -1); break;                // negative
        case 1: v = count + pick(0, 5); break;          // just past the end
        case 2: v = list.empty() ? 0 : list[0]; break;  // a repeat
        case 3: v = pick(0, 1) ? INT_MAX : INT_MIN; break;
        default: v = pick(0, count > 0 ? count - 1 : 0);  // in range
      }
    }
    if (trial % 7 == 0) std::sort(list.begin(), list.end());
    expect_same(count, list);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
