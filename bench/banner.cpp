// expand_format of a login banner that is mostly text (270 literal
// characters, 3 escapes) against snprintf of the same text with the same
// three conversions: the floor of formatting it at all.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/support/ratio.h"
#include "quorlan/serial.h"

namespace {

// Three stretches of 90 characters, each followed by one escape.
const std::string kText[3] = {
    "Welcome to the console server of the north machine room. This line is the serial port no. ",
    " of rack 12. Please log in with your own account only; every session is recorded as user: ",
    ". Contact the operations desk before you change anything on the attached device. TCP port ",
};

struct Banner {
  std::string banner, printf_format;
  Banner() {
    const char* escapes[3] = {"%p", "%l", "%J"};
    const char* conversions[3] = {"%03d", "%s", "%d"};
    for (int i = 0; i < 3; ++i) {
      banner += kText[i] + escapes[i];
      printf_format += kText[i] + conversions[i];
    }
  }
};

const Banner& banner() {
  static const Banner b;
  return b;
}

PortConnection& connection() {
  static PortConnection conn = [] {
    PortConnection c{};
    c.port_number = 7;
    std::snprintf(c.login, sizeof c.login, "operator");
    c.remote_port = 7001;
    return c;
  }();
  return conn;
}

void lib_banner(benchmark::State& state) {
  char out[QUORLAN_BANNER_SIZE];
  const PortConnection& conn = connection();
  const char* format = banner().banner.c_str();
  for (auto _ : state) {
    expand_format(out, sizeof out, format, &conn);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

void base_banner(benchmark::State& state) {
  char out[QUORLAN_BANNER_SIZE];
  const PortConnection& conn = connection();
  const char* format = banner().printf_format.c_str();
  for (auto _ : state) {
    std::snprintf(out, sizeof out, format, conn.port_number, conn.login, conn.remote_port);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

// Both sides must make the same text, or the ratio compares nothing.
bool same_output() {
  char a[QUORLAN_BANNER_SIZE], b[QUORLAN_BANNER_SIZE];
  const PortConnection& conn = connection();
  expand_format(a, sizeof a, banner().banner.c_str(), &conn);
  std::snprintf(b, sizeof b, banner().printf_format.c_str(), conn.port_number, conn.login,
                conn.remote_port);
  return std::strcmp(a, b) == 0;
}

const bool registered = [] {
  if (!same_output()) {
    std::fprintf(stderr, "bench_banner: expand_format and snprintf differ\n");
    std::exit(2);
  }
  benchmark::RegisterBenchmark("lib/banner of 270 literal characters, 3 escapes", lib_banner);
  benchmark::RegisterBenchmark("base/banner of 270 literal characters, 3 escapes", base_banner);
  return true;
}();

}  // namespace

QBENCH_MAIN("--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true")
