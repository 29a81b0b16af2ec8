// What the schema bound costs read_conf: the lookup of the key's length
// against the same read with a fixed bound, on the last key of a 4 KiB
// port file, and the lookup alone.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "conf/cnf_file.h"
#include "conf/schema.h"
#include "quorlan/conf.h"

namespace {

const char* kKey = "port->configuration->access_list->user_name7";

std::string make_file() {
  char dir[] = "/tmp/schema_bench.XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  std::string path = std::string(dir) + "/port1.cnf";
  std::string text;
  for (const auto& s : quorlan::conf::schema::settings())
    if (s.param->key && text.size() < 4000) text += std::string(s.param->key) + "=value\n";
  text += std::string(kKey) + "=alice\n";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return path;
}

const std::string& file() {
  static const std::string path = make_file();
  return path;
}

void BM_read_conf_schema_bound(benchmark::State& state) {
  char value[QUORLAN_CONF_VALUE_MAX];
  for (auto _ : state) benchmark::DoNotOptimize(read_conf(file().c_str(), kKey, value));
}

void BM_read_conf_fixed_bound(benchmark::State& state) {
  char value[QUORLAN_CONF_VALUE_MAX];
  for (auto _ : state)
    benchmark::DoNotOptimize(
        quorlan::conf::read_conf_sized(file().c_str(), kKey, value, QUORLAN_CONF_VALUE_MAX));
}

void BM_value_limit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quorlan::conf::schema::value_limit(kKey));
}

BENCHMARK(BM_read_conf_schema_bound);
BENCHMARK(BM_read_conf_fixed_bound);
BENCHMARK(BM_value_limit);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Ratio : benchmark::ConsoleReporter {
    double schema = 0, fixed = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        if (r.benchmark_name() == "BM_read_conf_schema_bound") schema = r.GetAdjustedRealTime();
        if (r.benchmark_name() == "BM_read_conf_fixed_bound") fixed = r.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.fixed > 0)
    std::printf("read_conf with the schema bound / fixed bound: %.3fx\n",
                reporter.schema / reporter.fixed);
  ::unlink(file().c_str());
  return 0;
}
