// The one-pass position removal against removing one record at a time.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sensor/sensor_internal.h"

namespace {

// Removes positions one by one from the list's last element down, each
// checked against the records left at its moment.
std::vector<int> one_by_one(int count, const std::vector<int>& positions) {
  std::vector<int> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[static_cast<size_t>(i)] = i;
  for (auto p = positions.rbegin(); p != positions.rend(); ++p)
    if (*p >= 0 && *p < static_cast<int>(records.size())) records.erase(records.begin() + *p);
  return records;
}

std::vector<int> one_pass(int count, const std::vector<int>& positions) {
  quorlan::sensor::RemovalSet set(count);
  for (auto p = positions.rbegin(); p != positions.rend(); ++p) set.remove_position(*p);
  std::vector<int> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[static_cast<size_t>(i)] = i;
  int kept = set.compact(records.data());
  EXPECT_EQ(set.removed(), count - kept);
  records.resize(static_cast<size_t>(kept));
  return records;
}

TEST(RemovalSet, NamedCases) {
  struct { int count; std::vector<int> positions; std::vector<int> left; } cases[] = {
      {5, {1, 3}, {0, 2, 4}},           // increasing: exactly the named ones
      {2, {0, 5}, {1}},                 // out of range skipped
      {3, {}, {0, 1, 2}},
      {3, {-1, 3, 1000}, {0, 1, 2}},
      {4, {0, 0, 0, 0}, {}},            // each one names the first of those left
      {5, {3, 1}, {0, 2, 3}},           // 1 goes first, then 3 of what is left
      {3, {2, 2}, {0, 1}},              // the second 2 is out of range at its moment
      {1000, {999, 0}, {}},             // filled in below
  };
  for (auto& c : cases) {
    if (c.count == 1000) c.left = one_by_one(1000, c.positions);
    EXPECT_EQ(one_pass(c.count, c.positions), c.left) << c.count;
  }
}

TEST(RemovalSet, AgreesWithOneByOneOnRandomLists) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    int count = static_cast<int>(rng() % 1001);
    int n = static_cast<int>(rng() % 1200);
    std::vector<int> positions(static_cast<size_t>(n));
    for (int& p : positions) p = static_cast<int>(rng() % 1100) - 50;
    if (round % 3 == 0) std::sort(positions.begin(), positions.end());
    ASSERT_EQ(one_pass(count, positions), one_by_one(count, positions))
        << "round " << round << " count " << count << " n " << n;
  }
}

}  // namespace
