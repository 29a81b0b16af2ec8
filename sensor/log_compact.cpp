// The bulk removal's plan: which positions the one-by-one walk removes,
// worked out without touching the records.
#include "sensor/log_internal.h"

namespace quorlan::logs {
namespace {

// Counts of surviving positions in a Fenwick tree; select(k) finds the k-th
// survivor in O(log 1000).
class Survivors {
 public:
  void build(const bool* removed, int count) noexcept {
    size_ = count;
    for (int i = 1; i <= size_; ++i) tree_[i] = removed[i - 1] ? 0 : 1;
    for (int i = 1; i <= size_; ++i) {
      int parent = i + (i & -i);
      if (parent <= size_) tree_[parent] = static_cast<int16_t>(tree_[parent] + tree_[i]);
    }
    top_ = 1;
    while (top_ * 2 <= size_) top_ *= 2;
  }

  void erase(int pos) noexcept {
    for (int i = pos + 1; i <= size_; i += i & -i) --tree_[i];
  }

  // The original position of the k-th survivor, k from 1.
  int select(int k) const noexcept {
    int pos = 0;
    for (int step = top_; step > 0; step /= 2) {
      if (pos + step <= size_ && tree_[pos + step] < k) {
        pos += step;
        k -= tree_[pos];
      }
    }
    return pos;
  }

 private:
  int size_ = 0;
  int top_ = 1;
  int16_t tree_[kSlots + 1];  // 1 .. size_ written by build()
};

}  // namespace

void plan_bulk_removal(int count, const int* positions, int n, BulkPlan& plan) noexcept {
  count = bounded_count(count);
  plan.old_count = count;
  for (int i = 0; i < count; ++i) plan.removed[i] = false;
  Survivors live;
  bool tree_built = false;
  int first_removed = count;  // lowest original position removed so far
  int c = count;
  // Once the log is empty every further index is out of range.
  for (int k = n - 1; k >= 0 && c > 0 && positions; --k) {
    int v = positions[k];
    if (v < 0 || v >= c) continue;
    int victim;
    if (v < first_removed) {
      // Nothing before v has gone, so position v is still the original v:
      // every step of an increasing list walked from its end takes this way.
      victim = v;
    } else {
      if (!tree_built) {
        live.build(plan.removed, count);
        tree_built = true;
      }
      victim = live.select(v + 1);
    }
    plan.removed[victim] = true;
    if (tree_built) live.erase(victim);
    if (victim < first_removed) first_removed = victim;
    --c;
  }
  plan.new_count = c;
  plan.first_removed = first_removed;
}

}  // namespace quorlan::logs
