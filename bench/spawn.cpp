// Starting the SMTP client for one mail from callers of 8 MB to 1 GB,
// against starting the same program with posix_spawn from the same caller.
// Both run the client to its end (an account without a host fails at once,
// so no server is needed): the library's path adds the private files, the
// detached sender and its clean-up. A mail must cost the same whatever the
// caller's size: the last pair holds the library's 1 GB caller against its
// 8 MB one.
//
// The caller's size is a ballast of touched memory in small pages (huge
// pages would hide what copying a caller's page tables costs), resized
// before each run, so the runs may be interleaved in any order.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bench/support/ratio.h"
#include "quorlan/notify.h"

extern char** environ;

namespace {

const char kText[] = "User bob Connected to Port 3(lab-router)";

class Ballast {
 public:
  void resize(size_t mb) {
    if (mb == mb_) return;
    if (base_) ::munmap(base_, mb_ << 20);
    base_ = nullptr;
    mb_ = 0;
    void* p = ::mmap(nullptr, mb << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, mb << 20, MADV_NOHUGEPAGE);
    std::memset(p, 1, mb << 20);
    base_ = p;
    mb_ = mb;
  }
  bool ok(size_t mb) const { return mb_ == mb; }

 private:
  void* base_ = nullptr;
  size_t mb_ = 0;
};

Ballast ballast;

// The library's sender is detached from the caller; as a subreaper this
// process gets it back and can wait for its end.
void send_one(benchmark::State& state) {
  if (send_email_msg(kText, kText, "ops@example.test") != 0) state.SkipWithError("send");
  int status = 0;
  ::waitpid(-1, &status, 0);
}

void lib_send_from(benchmark::State& state, size_t mb) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ballast.resize(mb);
  if (!ballast.ok(mb)) return state.SkipWithError("ballast");
  for (auto _ : state) send_one(state);
}

void lib_send(benchmark::State& state) { lib_send_from(state, state.range(0)); }

void base_spawn(benchmark::State& state) {
  ballast.resize(state.range(0));
  if (!ballast.ok(state.range(0))) return state.SkipWithError("ballast");
  char dir[] = "/tmp/quorlan-bench.XXXXXX";
  if (!::mkdtemp(dir)) return state.SkipWithError("mkdtemp");
  const std::string config = std::string(dir) + "/msmtprc";
  int fd = ::open(config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string text = "account primary\nhost \nsyslog on\ntimeout 30\nfrom \nport \n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  const std::string message = std::string("Subject:") + kText + " \n\n " + kText + " \n\n";
  const char* argv[] = {"msmtp",   "-C", config.c_str(),     "-a",
                        "primary", "--", "ops@example.test", nullptr};
  for (auto _ : state) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[0]);
    (void)!::write(p[1], message.data(), message.size());
    ::close(p[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::unlink(config.c_str());
  ::rmdir(dir);
}

// The flatness pair: the library from a 1 GB caller ("lib") against the
// library from an 8 MB one ("base").
void lib_send_1g(benchmark::State& state) { lib_send_from(state, 1024); }
void lib_send_8m(benchmark::State& state) { lib_send_from(state, 8); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int mb : {8, 64, 256, 1024}) b->Arg(mb);
}

BENCHMARK(lib_send)->Name("lib/SMTP client for one mail, caller MB")->Apply(sizes)->UseRealTime();
BENCHMARK(base_spawn)
    ->Name("base/SMTP client for one mail, caller MB")
    ->Apply(sizes)
    ->UseRealTime();
BENCHMARK(lib_send_1g)->Name("lib/SMTP client, 1 GB caller vs 8 MB caller")->UseRealTime();
BENCHMARK(lib_send_8m)->Name("base/SMTP client, 1 GB caller vs 8 MB caller")->UseRealTime();

}  // namespace

QBENCH_MAIN("--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9")
