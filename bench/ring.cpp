// Ring buffer block put and get against two plain memcpy of the same bytes
// (into a staging buffer and out again). Prints the throughput ratio per size.
// The repetitions of both sides are interleaved in random order, so that a
// quiet or busy moment of the shared machine falls on both alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "quorlan/serial.h"

namespace {

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 128, 256, 512, 1000}) b->Arg(n);
}

void BM_Ring(benchmark::State& state) {
  auto n = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> src(n, 0x42), dst(n);
  alignas(64) RingBuffer ring;  // the same alignment as the baseline's staging area
  InitBuffer(&ring);
  for (auto _ : state) {
    PutBlockInBuffer(&ring, src.data(), n);
    GetBlockFromBuffer(dst.data(), &ring, n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Ring)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Memcpy(benchmark::State& state) {
  auto n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> src(n, 0x42), dst(n);
  alignas(64) unsigned char stage[QUORLAN_RING_SIZE];
  for (auto _ : state) {
    std::memcpy(stage, src.data(), n);
    benchmark::ClobberMemory();
    std::memcpy(dst.data(), stage, n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Memcpy)->Apply(sizes)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps every run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.aggregate_name != "median") continue;
      times_[std::stoi(r.run_name.args)][r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void print_ratios() const {
    std::printf("\nthroughput ratio ring / two memcpy (medians of 5 interleaved; target >= 0.5)\n");
    for (const auto& [size, t] : times_) {
      auto ring = t.find("BM_Ring"), copy = t.find("BM_Memcpy");
      if (ring == t.end() || copy == t.end()) continue;
      std::printf("  %5d bytes: %.2f\n", size, copy->second / ring->second);
    }
  }

 private:
  std::map<int, std::map<std::string, double>> times_;  // median times by size
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved unless the command line says otherwise (its flags come later
  // and win).
  std::vector<char*> args{argv[0],
                          const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
}
