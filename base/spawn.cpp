#include "base/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/io.h"

extern char** environ;

namespace quorlan::base {

namespace {

// Releases the file actions on every path.
class FileActions {
 public:
  FileActions() noexcept { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const noexcept { return ok_; }
  // dup2 clears close-on-exec on the copy, so the program keeps it.
  bool dup_onto(int fd, int target) noexcept {
    return fd < 0 || ::posix_spawn_file_actions_adddup2(&fa_, fd, target) == 0;
  }
  // After the dups: every descriptor from 3 up is closed in the child, also
  // those a caller (or a library it uses) opened without close-on-exec.
  bool close_from(int first) noexcept {
    return ::posix_spawn_file_actions_addclosefrom_np(&fa_, first) == 0;
  }
  posix_spawn_file_actions_t* get() noexcept { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

// Default dispositions for every signal (an ignored one stays ignored across
// exec otherwise) and an empty mask (a blocked one stays blocked).
class CleanSignals {
 public:
  explicit CleanSignals(bool new_session) noexcept {
    if (::posix_spawnattr_init(&attr_) != 0) return;
    ok_ = true;
    sigset_t all, none;
    // Every bit: sigfillset leaves out the C library's own two real-time
    // signals, and posix_spawn would then start the program with them
    // ignored.
    std::memset(&all, 0xff, sizeof all);
    ::sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    set_ = ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
           ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           ::posix_spawnattr_setflags(&attr_, flags) == 0;
  }
  ~CleanSignals() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;
  bool ok() const noexcept { return ok_ && set_; }
  const posix_spawnattr_t* get() const noexcept { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
  bool set_ = false;
};

// The caller's environment with PATH=kFixedPath in place of its own.
std::vector<char*> fixed_environment() {
  static constexpr char kPathEntry[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  static_assert(std::string_view(kPathEntry).substr(5) == kFixedPath);
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(kPathEntry));  // the child only reads it
  env.push_back(nullptr);
  return env;
}

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

pid_t start(const char* const argv[], const SpawnOptions& options) {
  const std::string file = find_program(argv[0]);
  if (file.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> env = fixed_environment();
  FileActions fa;
  CleanSignals attr(options.new_session);
  const SpawnIo& io = options.io;
  if (!fa.ok() || !attr.ok() || !fa.dup_onto(io.in, 0) || !fa.dup_onto(io.out, 1) ||
      !fa.dup_onto(io.err, 2) || !fa.close_from(3)) {
    errno = ENOMEM;
    return -1;
  }
  pid_t pid = -1;
  // posix_spawn's interface predates const; it does not change the vector.
  int rc = ::posix_spawn(&pid, file.c_str(), fa.get(), attr.get(), const_cast<char* const*>(argv),
                         env.data());
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

}  // namespace

std::string find_program(const char* name) {
  if (!name || !*name) return {};
  if (std::strchr(name, '/')) return name;
  std::string_view dirs(kFixedPath);
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string path(dirs.substr(0, colon));
    path.append("/").append(name);
    if (executable_file(path)) return path;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return {};
}

pid_t spawn(const char* const argv[], const SpawnOptions& options) noexcept {
  try {
    return start(argv, options);
  } catch (...) {  // the environment's copy or the path could not be allocated
    errno = ENOMEM;
    return -1;
  }
}

pid_t spawn(const char* const argv[], const SpawnIo& io) noexcept {
  return spawn(argv, SpawnOptions{.io = io});
}

int wait_child(pid_t pid) noexcept {
  int status = 0;
  for (;;) {
    const pid_t r = retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    if (r == pid) return status;
    if (r < 0) return -1;
  }
}

int run_and_wait(const char* const argv[], const SpawnIo& io) noexcept {
  pid_t pid = spawn(argv, io);
  return pid < 0 ? -1 : wait_child(pid);
}

}  // namespace quorlan::base
