// Copies of many keys between port files against the least such a copy can
// do: the source read once, the destination read once and replaced once.
// Two 50-entry access lists copied to an empty port, and the 11 keys of the
// authentication group. Before the timings, the system calls of one copy of
// each are counted (strace -c on this program running that one copy).
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/ratio.h"
#include "quorlan/conf.h"

namespace {

const std::string kRoot = "/tmp/cnf/.cnf";
const std::string kPorts = kRoot + "/ports";
const std::string kSrc = kPorts + "/port1.cnf", kDst = kPorts + "/port2.cnf";
const std::string kAuthSrc = kPorts + "/port3.cnf", kAuthDst = kPorts + "/port4.cnf";

const MenuItem* const kAuthGroup[] = {&menulist1151, &menulist1152, &menulist1153, &menulist1154,
                                      &menulist1155, &menulist1156, &menulist1157, &menulist1158,
                                      &menulist1159, &menulist115A, &menulist115B};

void put(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

std::string list_text() {
  std::string text;
  for (const char* key : {"port->configuration->access_list->user_name",
                          "port->configuration->access_list->group_name"})
    for (int i = 0; i < 50; ++i)
      text += std::string(key) + std::to_string(i) + "=entry" + std::to_string(i) + "\n";
  return text;
}

std::string auth_text() {
  std::string text = "port->configuration->port-setting->port_name=p3\n";
  for (const MenuItem* item : kAuthGroup) text += std::string(item->param->key) + "=value\n";
  return text;
}

// The tree on a tmpfs of the benchmark's own (as root, or through a user
// namespace), like the appliance's working tree.
bool set_up() {
  static const bool ok = [] {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m") != 0)
      return false;
    for (const std::string& dir : {std::string("/tmp/cnf"), kRoot, kPorts})
      mkdir(dir.c_str(), 0755);
    put(kSrc, list_text());
    put(kAuthSrc, auth_text());
    return true;
  }();
  return ok;
}

void lib_list_copy() {
  unlink(kDst.c_str());
  copy_port_access(1, 2, kRoot.c_str());
}

void lib_group_copy() {
  put(kAuthDst, "port->configuration->port-setting->port_name=p4\n");
  copy_port_auth(kAuthSrc.c_str(), kAuthDst.c_str());
}

// The floor: the directory's writers' lock taken, the source and the
// destination read once each, the new text written to a new file that is
// fsynced and renamed over the destination.
void floor_copy(const std::string& src, const std::string& dst, std::string_view added) {
  static char buf[64 * 1024];
  int dir = open(kPorts.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int lock = openat(dir, ".lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  flock(lock, LOCK_EX);
  const std::string src_name = src.substr(kPorts.size() + 1),
                    dst_name = dst.substr(kPorts.size() + 1);
  int in = openat(dir, src_name.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t n = read(in, buf, sizeof buf);
  close(in);
  benchmark::DoNotOptimize(n);
  size_t old_len = 0;
  in = openat(dir, dst_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    old_len = static_cast<size_t>(read(in, buf, sizeof buf));
    close(in);
  }
  const std::string temp = dst_name + "+";
  iovec vec[2] = {{buf, old_len}, {const_cast<char*>(added.data()), added.size()}};
  int out = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  (void)!writev(out, vec, 2);
  fsync(out);
  close(out);
  renameat(dir, temp.c_str(), dir, dst_name.c_str());
  close(lock);
  close(dir);
}

void floor_list_copy() {
  static const std::string added = list_text();
  unlink(kDst.c_str());
  floor_copy(kSrc, kDst, added);
}

void floor_group_copy() {
  static const std::string added = [] {
    std::string text;
    for (const MenuItem* item : kAuthGroup) text += std::string(item->param->key) + "=value\n";
    return text;
  }();
  put(kAuthDst, "port->configuration->port-setting->port_name=p4\n");
  floor_copy(kAuthSrc, kAuthDst, added);
}

template <void (*Copy)()>
void run(benchmark::State& state) {
  if (!set_up()) {
    state.SkipWithError("no private tmpfs for the tree");
    return;
  }
  // The destination's reset is part of every round, on both sides.
  for (auto _ : state) Copy();
}

BENCHMARK(run<lib_list_copy>)->Name("lib/access-list copy 2x50 vs one replacement");
BENCHMARK(run<floor_list_copy>)->Name("base/access-list copy 2x50 vs one replacement");
BENCHMARK(run<lib_group_copy>)->Name("lib/group copy 11 keys vs one replacement");
BENCHMARK(run<floor_group_copy>)->Name("base/group copy 11 keys vs one replacement");

struct Calls {
  unsigned long openat = 0, renames = 0, fsyncs = 0;
  bool ok = false;
};

// The calls of this program re-run for one copy alone (QUORLAN_BENCH_ONE
// names it; "none" is the set-up without a copy), as `strace -f -c`
// counts them.
Calls count_calls(const char* self, const char* which) {
  Calls c;
  const std::string out = "/tmp/quorlan-bench-calls." + std::to_string(getpid());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QUORLAN_BENCH_ONE", which, 1);
    execlp("strace", "strace", "-f", "-qq", "-c", "-U", "name,calls", "-o", out.c_str(), self,
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  FILE* in = fopen(out.c_str(), "r");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !in) {
    if (in) fclose(in);
    return c;
  }
  char name[64];
  unsigned long calls;
  char line[256];
  while (fgets(line, sizeof line, in))
    if (sscanf(line, " %63s %lu", name, &calls) == 2) {
      const std::string_view n(name);
      if (n == "openat" || n == "open") c.openat += calls;
      if (n.starts_with("rename")) c.renames += calls;
      if (n == "fsync" || n == "fdatasync") c.fsyncs += calls;
    }
  fclose(in);
  unlink(out.c_str());
  c.ok = true;
  return c;
}

void print_calls(const char* self) {
  const Calls none = count_calls(self, "none");
  std::printf("system calls of one copy (the destination's reset included):\n");
  for (const char* which : {"list", "group"}) {
    const Calls c = count_calls(self, which);
    if (!c.ok || !none.ok) {
      std::printf("  %-6s (strace is not available)\n", which);
      continue;
    }
    std::printf("  %-6s openat %5lu  rename %4lu  fsync %4lu\n", which, c.openat - none.openat,
                c.renames - none.renames, c.fsyncs - none.fsyncs);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* one = getenv("QUORLAN_BENCH_ONE")) {
    if (!set_up()) return 1;
    if (std::strcmp(one, "list") == 0) lib_list_copy();
    if (std::strcmp(one, "group") == 0) lib_group_copy();
    return 0;
  }
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len > 0) {
    self[len] = '\0';
    print_calls(self);
  }
  return qbench::run_main(
      argc, argv, {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"});
}
