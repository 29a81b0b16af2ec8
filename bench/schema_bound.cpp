// What the schema bound costs read_conf: the lookup of the key's length
// against the same read with a fixed bound, on the last key of a 4 KiB
// port file, and the lookup alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/ratio.h"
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

BENCHMARK(BM_read_conf_schema_bound)->Name("lib/read_conf bounded by its key's length");
BENCHMARK(BM_read_conf_fixed_bound)->Name("base/read_conf bounded by its key's length");
BENCHMARK(BM_value_limit)->Name("value_limit lookup alone");

// The file goes with the program.
struct RemoveFile {
  ~RemoveFile() {
    ::unlink(file().c_str());
    ::rmdir(file().substr(0, file().rfind('/')).c_str());
  }
} remove_file;

}  // namespace

QBENCH_MAIN()
