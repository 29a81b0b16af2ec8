// The start-up of a trivial C program linked to the library against the
// same program unlinked, each case interleaved with its baseline over the
// repetitions. The time is the child's own CPU time (user and system, from
// wait4: exec, the loader's work, exit), which the other load of a shared
// machine does not stretch as it does the wall time of a spawn. The library comes in four links:
// with the shared C++ runtime and Nettle (the default build) or with them inside
// (QUORLAN_STATIC_RUNTIME), each bound at start (-z now, the hardened build)
// or lazily. Before the timings it prints each program's private dirty
// memory and the loader's relocation count (LD_DEBUG=statistics).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/ratio.h"

extern char** environ;

namespace {

struct Probe {
  const char* name;  // the case
  const char* file;  // under QUORLAN_STARTUP_DIR
};
const Probe kUnlinked{"unlinked", "probe_unlinked"};
const Probe kLinked[] = {
    {"start-up, shared runtime, -z now", "probe_shared_now"},
    {"start-up, shared runtime, lazy", "probe_shared_lazy"},
    {"start-up, static runtime, -z now", "probe_static_now"},
    {"start-up, static runtime, lazy", "probe_static_lazy"},
};

std::string path_of(const Probe& p) { return std::string(QUORLAN_STARTUP_DIR "/") + p.file; }

// Runs the program to its end; its standard output (and standard error when
// asked) goes to `out`, the rest to /dev/null. `cpu` gets its CPU time.
bool run(const std::string& path, const char* arg, char** env, bool with_stderr, std::string* out,
         double* cpu = nullptr) {
  int p[2] = {-1, -1};
  if (out && ::pipe2(p, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out) {
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    if (with_stderr) posix_spawn_file_actions_adddup2(&fa, p[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (!with_stderr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(arg), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&fa);
  if (out) {
    ::close(p[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out->append(buf, size_t(n));
    ::close(p[0]);
  }
  if (rc != 0) return false;
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) return false;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  if (cpu) *cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void start(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    double cpu = 0;
    if (!run(path, nullptr, environ, false, nullptr, &cpu))
      return state.SkipWithError("probe failed");
    state.SetIterationTime(cpu);
  }
}

// The median of several starts: a reading now and then comes out far
// above the others on a busy machine.
long dirty_kb(const Probe& p) {
  std::vector<long> kb;
  for (int i = 0; i < 9; ++i) {
    std::string out;
    if (!run(path_of(p), "--dirty", environ, false, &out)) return -1;
    kb.push_back(std::atol(out.c_str()));
  }
  std::sort(kb.begin(), kb.end());
  return kb[kb.size() / 2];
}

long relocations(const Probe& p) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>("LD_DEBUG=statistics"));
  env.push_back(nullptr);
  std::string out;
  if (!run(path_of(p), nullptr, env.data(), true, &out)) return -1;
  const std::string key = "number of relocations:";
  size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size());
}

void report_memory() {
  std::printf("%-44s %16s %12s\n", "startup memory", "private dirty kB", "relocations");
  std::printf("%-44s %16ld %12ld\n", kUnlinked.name, dirty_kb(kUnlinked), relocations(kUnlinked));
  for (const auto& p : kLinked)
    std::printf("%-44s %16ld %12ld\n", p.name, dirty_kb(p), relocations(p));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  report_memory();
  for (const auto& p : kLinked) {
    benchmark::RegisterBenchmark((std::string("lib/") + p.name).c_str(), start, path_of(p))
        ->UseManualTime();
    benchmark::RegisterBenchmark((std::string("base/") + p.name).c_str(), start, path_of(kUnlinked))
        ->UseManualTime();
  }
  return qbench::run_main(
      argc, argv, {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"});
}
