// Bulk removal of k of 1000 event records: the one-pass removal against
// the one-by-one walk it replaces, and against one plain copy of the array.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bench/support/ratio.h"
#include "sensor/log_internal.h"

namespace {

constexpr int kCount = QUORLAN_LOG_SLOTS;

struct Fixture {
  std::vector<LogFileEntry> pristine = std::vector<LogFileEntry>(kCount);
  std::vector<LogFileEntry> slots = std::vector<LogFileEntry>(kCount);
  Fixture() {
    for (int i = 0; i < kCount; ++i) {
      pristine[i].time = i;
      std::snprintf(pristine[i].text, sizeof pristine[i].text, "event %d", i);
    }
  }
  void restore() { std::memcpy(slots.data(), pristine.data(), sizeof(LogFileEntry) * kCount); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// k distinct indexes in increasing order, as a list view selects them.
std::vector<int> selection(int k) {
  std::vector<int> all(kCount);
  std::iota(all.begin(), all.end(), 0);
  std::mt19937 rng(42);
  std::shuffle(all.begin(), all.end(), rng);
  std::vector<int> list(all.begin(), all.begin() + k);
  std::sort(list.begin(), list.end());
  return list;
}

void one_pass(benchmark::State& state) {
  auto list = selection(static_cast<int>(state.range(0)));
  auto& f = fixture();
  quorlan::logs::BulkPlan plan;
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    quorlan::logs::plan_bulk_removal(kCount, list.data(), static_cast<int>(list.size()), plan);
    quorlan::logs::apply_bulk_removal(f.slots.data(), plan);
    benchmark::ClobberMemory();
  }
}

// The walk from the list's end, each removal copying every later record.
void walk(benchmark::State& state) {
  auto list = selection(static_cast<int>(state.range(0)));
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    int count = kCount;
    for (size_t k = list.size(); k-- > 0;) {
      int v = list[k];
      if (v < 0 || v >= count) continue;
      quorlan::logs::remove_slot(f.slots.data(), count, v);
      --count;
    }
    benchmark::ClobberMemory();
  }
}

// The floor: one copy of the whole slot array.
void array_copy(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    std::memmove(f.slots.data(), f.slots.data() + 1, sizeof(LogFileEntry) * (kCount - 1));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(one_pass)->Name("lib/vs walk k")->Arg(1)->Arg(10)->Arg(100)->Arg(500);
BENCHMARK(walk)->Name("base/vs walk k")->Arg(1)->Arg(10)->Arg(100)->Arg(500);
BENCHMARK(one_pass)->Name("lib/vs one array copy k")->Arg(1)->Arg(10)->Arg(100)->Arg(500);
BENCHMARK(array_copy)->Name("base/vs one array copy k")->Arg(1)->Arg(10)->Arg(100)->Arg(500);

}  // namespace

QBENCH_MAIN()
