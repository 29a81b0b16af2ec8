// A benchmark main that prints, after Google Benchmark's own table, the
// ratio of every library case to its baseline measured in the same run.
// Name the pair "lib/CASE" and "base/CASE" (arguments may follow). With
// repetitions, each side's median is taken.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
      if (side == "lib") times_[rest].first.push_back(ns);
      if (side == "base") times_[rest].second.push_back(ns);
      if (side == "lib" || side == "base") order_.push_back(rest);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %12s %12s %8s\n", "case", "library", "baseline", "ratio");
    std::map<std::string, bool> done;
    for (const auto& name : declared()) {
      if (done[name]) continue;
      done[name] = true;
      double lib = median(times_[name].first), base = median(times_[name].second);
      if (lib <= 0 || base <= 0) continue;
      std::printf("%-44s %12.1f %12.1f %7.2fx\n", name.c_str(), lib, base, lib / base);
    }
    std::fflush(stdout);
  }

 private:
  // Each case once, by name, the sizes of one case ascending: with
  // interleaving the cases run in no fixed order.
  std::vector<std::string> declared() const {
    std::vector<std::string> names;
    for (const auto& n : order_)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    auto key = [](const std::string& n) {
      size_t slash = n.rfind('/');
      if (slash == std::string::npos) return std::make_pair(n, 0L);
      return std::make_pair(n.substr(0, slash), std::strtol(n.c_str() + slash + 1, nullptr, 10));
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return names;
  }
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> times_;
  std::vector<std::string> order_;
};

// `defaults` are flags taken before the command line's own, which win.
inline int run_main(int argc, char** argv, std::initializer_list<const char*> defaults = {}) {
  std::vector<char*> args{argv[0]};
  for (const char* d : defaults) args.push_back(const_cast<char*>(d));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qbench

#define QBENCH_MAIN(...) \
  int main(int argc, char** argv) { return qbench::run_main(argc, argv, {__VA_ARGS__}); }
