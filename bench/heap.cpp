// shm_malloc/shm_free_str pairs against glibc malloc/free (with the same
// zero fill) of the same sizes in the same order, at 64, 256, 1024 and 4096
// live blocks, the two sides' repetitions interleaved. Besides the ratio it reports how many list
// blocks one pair walks and the time per block walked: best fit scans the whole free list on every
// allocation, so that scan has to run at memory speed.
//
// The segments are made in a private IPC namespace of this process, so
// nothing reaches the machine's shared memory (needs root or a user
// namespace).
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/ratio.h"
#include "quorlan/shm.h"

namespace {

constexpr unsigned kHeapKb = 4096;
constexpr size_t kSteps = 1 << 16;  // the replayed pattern

// Which live block to replace, and the size of its successor (16..512).
struct Pattern {
  std::vector<uint32_t> index;
  std::vector<uint32_t> size;
  Pattern(size_t live) {
    std::mt19937 rng(42);
    for (size_t i = 0; i < kSteps; ++i) {
      index.push_back(static_cast<uint32_t>(rng() % live));
      size.push_back(16 + rng() % 497);
    }
  }
};

bool make_heap() {
  if (unshare(CLONE_NEWIPC) != 0) {
    std::perror("bench_heap: a private IPC namespace is needed (run as root)");
    return false;
  }
  if (shm_init(static_cast<int>(kHeapKb)) < 0) return false;
  ConfigSegment* cfg = db_get_cfg();
  auto* first = reinterpret_cast<ShmBlock*>(reinterpret_cast<char*>(cfg) + sizeof *cfg);
  *first = {0, 0, static_cast<int32_t>(kHeapKb * 1024), 0};
  cfg->free_list = quorlan_addr(first);
  cfg->used_list = 0;
  return true;
}

size_t free_list_length() {
  size_t n = 0;
  for (quorlan_addr_t a = db_get_cfg()->free_list; a;
       a = static_cast<ShmBlock*>(quorlan_ptr(a))->next)
    ++n;
  return n;
}

void lib_pairs(benchmark::State& state) {
  static bool ready = make_heap();
  if (!ready) {
    state.SkipWithError("no heap");
    return;
  }
  const size_t live_n = static_cast<size_t>(state.range(0));
  Pattern pat(live_n);
  std::vector<void*> live(live_n);
  for (size_t i = 0; i < live_n; ++i) live[i] = shm_malloc(pat.size[i], 0);
  size_t step = 0;
  double free_blocks_seen = 0;
  size_t samples = 0;
  for (auto _ : state) {
    size_t k = step++ & (kSteps - 1);
    void*& slot = live[pat.index[k]];
    shm_free_str(slot);
    slot = shm_malloc(pat.size[k], 0);
    benchmark::DoNotOptimize(slot);
    if ((step & 4095) == 0) {
      state.PauseTiming();
      free_blocks_seen += static_cast<double>(free_list_length());
      ++samples;
      state.ResumeTiming();
    }
  }
  // Blocks walked per pair, at most: the whole free list (best fit; an
  // exact fit stops early), half of it on average to the insertion point,
  // half of the used list to find the freed block. ns_per_block shows in
  // the table with a seconds unit: read it as nanoseconds.
  double f = samples ? free_blocks_seen / static_cast<double>(samples) : double(free_list_length());
  double walked = f + f / 2 + static_cast<double>(live_n) / 2;
  state.counters["free_list"] = f;
  state.counters["walked"] = walked;
  state.counters["ns_per_block"] =
      benchmark::Counter(walked * static_cast<double>(state.iterations()) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (void* p : live) shm_free_str(p);
}

void base_pairs(benchmark::State& state) {
  const size_t live_n = static_cast<size_t>(state.range(0));
  Pattern pat(live_n);
  std::vector<void*> live(live_n);
  for (size_t i = 0; i < live_n; ++i) live[i] = std::calloc(1, pat.size[i]);
  size_t step = 0;
  for (auto _ : state) {
    size_t k = step++ & (kSteps - 1);
    void*& slot = live[pat.index[k]];
    std::free(slot);
    slot = std::malloc(pat.size[k]);
    std::memset(slot, 0, pat.size[k]);
    benchmark::DoNotOptimize(slot);
  }
  for (void* p : live) std::free(p);
}

void live_counts(benchmark::internal::Benchmark* b) {
  for (int n : {64, 256, 1024, 4096}) b->Arg(n);
}
BENCHMARK(lib_pairs)->Name("lib/pairs")->Apply(live_counts);
BENCHMARK(base_pairs)->Name("base/pairs")->Apply(live_counts);

}  // namespace

// The machine is shared: each case runs several times, interleaved with
// the others, and the medians are compared.
QBENCH_MAIN("--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true")
