// read_conf and write_conf against floors built here by hand: the least
// work a lookup does, and the least work a locked atomic replacement of one
// key does. Also write_conf against the unsafe in-place rewrite it replaces.
#include "quorlan/conf.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench/support/ratio.h"

namespace {

constexpr const char* kLastKey = "port->configuration->zz-last-key";
constexpr const char* kWrittenKey = "port->configuration->setting-5";

// A port file of about `bytes` bytes in a new directory below `parent`;
// its last key is the one looked up, a key near its start the one written.
struct PortFile {
  std::string dir, name = "port1.cnf", path, text;
  PortFile(const char* parent, size_t bytes) {
    std::string tmpl = std::string(parent) + "/quorlan-bench-XXXXXX";
    dir = mkdtemp(tmpl.data());
    path = dir + "/" + name;
    for (int i = 0; text.size() + 64 < bytes; ++i)
      text += "port->configuration->setting-" + std::to_string(i) + "=value " + std::to_string(i) +
              "\n";
    text += std::string(kLastKey) + "=the last value\n";
    reset();
  }
  ~PortFile() {
    unlink(path.c_str());
    unlink((dir + "/.lock").c_str());
    rmdir(dir.c_str());
  }
  void reset() const {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
};

// The working tree lies on a tmpfs below /tmp, where a replacement does
// not fsync the directory: the benchmark gives itself one in a mount
// namespace of its own (as root, or through a user namespace).
bool private_tmp() {
  static const bool ok = [] {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m") == 0;
  }();
  return ok;
}

PortFile& file(size_t bytes) {
  static std::map<size_t, std::unique_ptr<PortFile>> files;
  auto& f = files[bytes];
  if (!f) {
    if (!private_tmp())
      std::fprintf(stderr, "no tmpfs on /tmp: the working tree is measured in /dev/shm\n");
    f = std::make_unique<PortFile>(private_tmp() ? "/tmp" : "/dev/shm", bytes);
  }
  return *f;
}

// A file on a disk, whose replacement must survive a power cut (the
// directory is fsynced too): /var/tmp, or the directory QUORLAN_BENCH_DISK
// names. Its figure is mostly the disk's flushes.
PortFile& durable_file() {
  static PortFile f(getenv("QUORLAN_BENCH_DISK") ? getenv("QUORLAN_BENCH_DISK") : "/var/tmp", 4096);
  return f;
}

size_t bytes_of(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// The start of the first line at or after `from` that carries `key` (the
// key followed by "=" or the line's end), or null: the least search that
// finds a key's line in every form the file may hold it, a line of the key
// alone included. A search for "\nkey=" would be quicker and miss those.
const char* find_line(const char* text, size_t len, std::string_view key, size_t from) {
  while (from + key.size() <= len) {
    auto* hit = static_cast<const char*>(memmem(text + from, len - from, key.data(), key.size()));
    if (!hit) return nullptr;
    size_t pos = static_cast<size_t>(hit - text), after = pos + key.size();
    if ((pos == 0 || text[pos - 1] == '\n') &&
        (after == len || text[after] == '=' || text[after] == '\n'))
      return hit;
    from = pos + 1;
  }
  return nullptr;
}

// The floors' read buffer: large enough for every size, aligned like the
// library's.
char* floor_buffer() {
  static char* buf = static_cast<char*>(aligned_alloc(64, 128 * 1024));
  return buf;
}

void lib_read(benchmark::State& state) {
  const PortFile& f = file(bytes_of(state));
  char value[QUORLAN_CONF_VALUE_MAX];
  for (auto _ : state) {
    read_conf(f.path.c_str(), kLastKey, value);
    benchmark::DoNotOptimize(value);
  }
}

// The least any lookup does: open, read, close, find the key's line.
void base_read(benchmark::State& state) {
  const PortFile& f = file(bytes_of(state));
  char* buf = floor_buffer();
  for (auto _ : state) {
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, buf, 128 * 1024);
    close(fd);
    const char* p = find_line(buf, static_cast<size_t>(n), kLastKey, 0);
    benchmark::DoNotOptimize(p);
  }
}

void write_file(benchmark::State& state, const PortFile& f) {
  f.reset();
  unsigned n = 0;
  for (auto _ : state) {
    const char value[] = {'v', static_cast<char>('0' + (n++ & 7)), '\0'};
    write_conf(f.path.c_str(), kWrittenKey, value);
  }
}

void lib_write(benchmark::State& state) { write_file(state, file(bytes_of(state))); }
void lib_write_durable(benchmark::State& state) { write_file(state, durable_file()); }

// The least a locked atomic replacement of one key does: the directory
// opened and its writers' lock file opened and flocked, the file opened
// through it and read, the key's line found, a new file created O_EXCL
// beside it and written (the old text around the new line), fsynced and
// renamed over the old one.
void floor_write_file(benchmark::State& state, const PortFile& f, bool sync_dir) {
  f.reset();
  char* buf = floor_buffer();
  const std::string temp = f.name + "+";
  unsigned n = 0;
  for (auto _ : state) {
    int dir = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int lock = openat(dir, ".lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    int in = openat(dir, f.name.c_str(), O_RDONLY | O_CLOEXEC);
    size_t len = static_cast<size_t>(read(in, buf, 128 * 1024));
    close(in);
    // Every line of the key is rewritten: the search goes on to the end.
    char* at = const_cast<char*>(find_line(buf, len, kWrittenKey, 0));
    char* end = static_cast<char*>(memchr(at, '\n', len - static_cast<size_t>(at - buf))) + 1;
    benchmark::DoNotOptimize(find_line(buf, len, kWrittenKey, static_cast<size_t>(end - buf)));
    char line[64];
    int line_len = snprintf(line, sizeof line, "%s=v%c\n", kWrittenKey, '0' + (n++ & 7));
    iovec vec[3] = {{buf, static_cast<size_t>(at - buf)},
                    {line, static_cast<size_t>(line_len)},
                    {end, len - static_cast<size_t>(end - buf)}};
    int out = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    (void)!writev(out, vec, 3);
    fsync(out);
    close(out);
    renameat(dir, temp.c_str(), dir, f.name.c_str());
    if (sync_dir) fsync(dir);
    close(lock);
    close(dir);
  }
}

void floor_write(benchmark::State& state) { floor_write_file(state, file(bytes_of(state)), false); }
// The same with the directory fsynced after the rename.
void floor_write_durable(benchmark::State& state) { floor_write_file(state, durable_file(), true); }

// The unsafe in-place rewrite: truncate and write the new text.
void in_place_write(benchmark::State& state) {
  const PortFile& f = file(bytes_of(state));
  f.reset();
  for (auto _ : state) {
    int fd = open(f.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    (void)!write(fd, f.text.data(), f.text.size());
    close(fd);
  }
}

constexpr int kKiB = 1024;

void sizes(benchmark::internal::Benchmark* b) {
  for (int size : {1 * kKiB, 4 * kKiB, 16 * kKiB, 16 * kKiB + kKiB / 2, 64 * kKiB}) b->Arg(size);
}

BENCHMARK(lib_read)->Name("lib/read_conf last key")->Apply(sizes);
BENCHMARK(base_read)->Name("base/read_conf last key")->Apply(sizes);
BENCHMARK(lib_write)->Name("lib/write_conf vs floor")->Apply(sizes);
BENCHMARK(floor_write)->Name("base/write_conf vs floor")->Apply(sizes);
BENCHMARK(lib_write_durable)->Name("lib/write_conf durable vs floor+dir fsync/4096");
BENCHMARK(floor_write_durable)->Name("base/write_conf durable vs floor+dir fsync/4096");
BENCHMARK(lib_write)->Name("lib/write_conf vs in-place")->Arg(4 * kKiB);
BENCHMARK(in_place_write)->Name("base/write_conf vs in-place")->Arg(4 * kKiB);

}  // namespace

// Single file operations on a shared machine move by some 20% from one
// moment to the next: each case runs several times, interleaved with the
// others, and the medians are compared.
QBENCH_MAIN("--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true")
