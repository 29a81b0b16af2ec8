// read_conf and write_conf against the plain file work they cannot avoid.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bench/support/ratio.h"
#include "quorlan/conf.h"

namespace {

// A 4 KiB port file on tmpfs, its last key the one looked up.
struct PortFile {
  std::string dir, path, text;
  std::string last_key = "port->configuration->zz-last-key";
  PortFile() {
    char tmpl[] = "/dev/shm/quorlan-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/port1.cnf";
    for (int i = 0; text.size() < 4000; ++i)
      text += "port->configuration->setting-" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    text += last_key + "=the last value\n";
    reset();
  }
  ~PortFile() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  void reset() const {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
};

PortFile& file() {
  static PortFile f;
  return f;
}

void lib_read(benchmark::State& state) {
  char value[QUORLAN_CONF_VALUE_MAX];
  for (auto _ : state) {
    read_conf(file().path.c_str(), file().last_key.c_str(), value);
    benchmark::DoNotOptimize(value);
  }
}

// The least any lookup does: open, read, close, find the key's line.
void base_read(benchmark::State& state) {
  char buf[8192];
  const std::string needle = "\n" + file().last_key + "=";
  for (auto _ : state) {
    int fd = open(file().path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    const char* p = static_cast<const char*>(memmem(buf, static_cast<size_t>(n), needle.data(), needle.size()));
    benchmark::DoNotOptimize(p);
  }
}

void lib_write(benchmark::State& state) {
  file().reset();
  unsigned n = 0;
  for (auto _ : state) {
    std::string v = "v" + std::to_string(n++ & 7);
    write_conf(file().path.c_str(), "port->configuration->setting-40", v.c_str());
  }
}

// The unsafe in-place rewrite: truncate and write the new text.
void base_write(benchmark::State& state) {
  file().reset();
  std::string text = file().text;
  for (auto _ : state) {
    int fd = open(file().path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
}

BENCHMARK(lib_read)->Name("lib/read_conf last key of 4 KiB");
BENCHMARK(base_read)->Name("base/read_conf last key of 4 KiB");
BENCHMARK(lib_write)->Name("lib/write_conf one key of 4 KiB");
BENCHMARK(base_write)->Name("base/write_conf one key of 4 KiB");

}  // namespace

QBENCH_MAIN()
