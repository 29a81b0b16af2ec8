// The data log on real segments: removing one record from a wrapped log
// against the same reorder written by hand through one scratch copy (the
// ring copied out oldest first without the record, and back), and reading
// every record by position against the caller indexing the ring itself
// (inline, from the count and next slot as they stand).
//
// The segments are made in a private IPC namespace of this process, so
// nothing reaches the machine's shared memory (needs root or a user
// namespace).
#include <sched.h>
#include <sys/sem.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/ratio.h"
#include "quorlan/sensor.h"
#include "quorlan/shm.h"

namespace {

constexpr int kSlots = QUORLAN_LOG_SLOTS;
constexpr int kWrappedAt = 300;  // next_slot of the wrapped log
constexpr int kRemoved = 500;    // the position removed

// Both segments, the creator's semaphore set, a wrapped full data log.
bool make_log() {
  if (unshare(CLONE_NEWIPC) != 0) {
    std::perror("bench_datalog: a private IPC namespace is needed (run as root)");
    return false;
  }
  if (shm_init(0) < 0) return false;
  const int set = semget(IPC_PRIVATE, QUORLAN_SEM_COUNT, IPC_CREAT | 0600);
  if (set < 0) return false;
  std::vector<unsigned short> ones(QUORLAN_SEM_COUNT, 1);
  if (semctl(set, 0, SETALL, ones.data()) != 0) return false;
  db_get_cfg()->semaphore_set = set;
  InitLogFile(0);
  datalog_config[0] = QUORLAN_DATALOG_WRAP;
  for (int i = 0; i < kSlots + kWrappedAt; ++i)
    AddDataLogFileEntry(static_cast<unsigned char>(i), i, 1, 1.0f, 0, "a reading of a sensor");
  return mylog->data_state.next_slot == kWrappedAt && mylog->data_state.count == kSlots;
}

// The wrapped log as made, put back before every removal.
struct Pristine {
  std::vector<DataLogFileEntry> data;
  DataLogState state;
  Pristine() : data(mylog->data, mylog->data + kSlots), state(mylog->data_state) {}
  void restore() const {
    std::memcpy(mylog->data, data.data(), sizeof(DataLogFileEntry) * kSlots);
    mylog->data_state = state;
  }
};

const Pristine* made = nullptr;

bool ready() {
  static bool ok = make_log() && (made = new Pristine, true);
  return ok;
}

void lib_removal(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no log");
  const Pristine& pristine = *made;
  for (auto _ : state) {
    state.PauseTiming();
    pristine.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(RemoveDataLogFileEntry(kRemoved));
    benchmark::ClobberMemory();
  }
}

// The floor: the ring copied oldest first into a scratch array without the
// removed record, then copied back from slot 0.
void base_removal(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no log");
  const Pristine& pristine = *made;
  static std::vector<DataLogFileEntry> scratch(kSlots);
  DataLogFileEntry* slots = mylog->data;
  const size_t rec = sizeof(DataLogFileEntry);
  for (auto _ : state) {
    state.PauseTiming();
    pristine.restore();
    state.ResumeTiming();
    const int first = mylog->data_state.next_slot;
    std::memcpy(scratch.data(), slots + first, rec * (kSlots - first));
    std::memcpy(scratch.data() + (kSlots - first), slots, rec * first);
    std::memcpy(slots, scratch.data(), rec * kRemoved);
    std::memcpy(slots + kRemoved, scratch.data() + kRemoved + 1, rec * (kSlots - kRemoved - 1));
    mylog->data_state.count = kSlots - 1;
    mylog->data_state.next_slot = kSlots - 1;
    benchmark::ClobberMemory();
  }
}

// Every position of the wrapped log, as a program listing it reads them.
void lib_read(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no log");
  made->restore();
  for (auto _ : state) {
    for (int i = 0; i < kSlots; ++i) benchmark::DoNotOptimize(GetDataLogFileEntry(i));
  }
}

// The floor: the caller indexing the ring itself, inline, from the state
// as it stands (the count for the bounds, the next slot for the oldest).
void base_read(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no log");
  made->restore();
  for (auto _ : state) {
    for (int i = 0; i < kSlots; ++i) {
      LogArea* area = mylog;
      benchmark::DoNotOptimize(area);
      const int count = area->data_state.count;
      const int next = area->data_state.next_slot;
      DataLogFileEntry* e = nullptr;
      if (i < count) e = &area->data[count == kSlots ? (next + i) % kSlots : i];
      benchmark::DoNotOptimize(e);
    }
  }
}

BENCHMARK(lib_removal)->Name("lib/wrapped removal");
BENCHMARK(base_removal)->Name("base/wrapped removal");
BENCHMARK(lib_read)->Name("lib/positional read x1000");
BENCHMARK(base_read)->Name("base/positional read x1000");

}  // namespace

// The machine is shared: each case runs several times, interleaved with
// the others, and the medians are compared.
QBENCH_MAIN("--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true")
