// A benchmark main that prints, after Google Benchmark's own table, the
// ratio of every library case to its baseline measured in the same run.
// Name the pair "lib/CASE" and "base/CASE" (arguments may follow).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string side = name.substr(0, slash), rest = name.substr(slash + 1);
      double ns = r.GetAdjustedRealTime();
      if (side == "lib") times_[rest].first = ns;
      if (side == "base") times_[rest].second = ns;
      if (side == "lib" || side == "base") order_.push_back(rest);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %12s %12s %8s\n", "case", "library", "baseline", "ratio");
    std::map<std::string, bool> done;
    for (const auto& name : order_) {
      if (done[name]) continue;
      done[name] = true;
      auto [lib, base] = times_[name];
      if (lib <= 0 || base <= 0) continue;
      std::printf("%-44s %12.1f %12.1f %7.2fx\n", name.c_str(), lib, base, lib / base);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
  std::vector<std::string> order_;
};

inline int run_main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qbench

#define QBENCH_MAIN() \
  int main(int argc, char** argv) { return qbench::run_main(argc, argv); }
