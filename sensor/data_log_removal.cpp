// Removal of a list of log positions in one pass: a Fenwick tree over the
// records still left finds the record a position names in log time.
#include <algorithm>

#include "sensor/sensor_internal.h"

namespace quorlan::sensor {

RemovalSet::RemovalSet(int count) noexcept : count_(std::clamp(count, 0, kMax)), left_(count_) {
  // Every record is left: node i covers the (i & -i) records ending at i.
  for (int i = 1; i <= count_; ++i) tree_[static_cast<size_t>(i)] = static_cast<int16_t>(i & -i);
}

void RemovalSet::remove_position(int position) noexcept {
  if (position < 0 || position >= left_) return;
  // Descend to the record with exactly `position` records left before it.
  int index = 0;
  int rest = position;
  for (int step = 1024; step > 0; step >>= 1) {
    int next = index + step;
    if (next <= count_ && tree_[static_cast<size_t>(next)] <= rest) {
      index = next;
      rest -= tree_[static_cast<size_t>(next)];
    }
  }
  // `index` records (1-based up to index) precede it: it is record `index`.
  gone_[static_cast<size_t>(index)] = true;
  for (int i = index + 1; i <= count_; i += i & -i) --tree_[static_cast<size_t>(i)];
  --left_;
}

}  // namespace quorlan::sensor
