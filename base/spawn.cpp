/*
 * Starts a program through posix_spawnp, with its redirections gathered first in a FileActions
 * object that the child applies before the program runs. The caller's own descriptors stay as they
 * are. A child from spawn() has to be reaped with wait_child(); run_and_wait() does both.
 */
#include "base/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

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
  bool dup_onto(int fd, int target) noexcept {
    // A negative fd adds no action and counts as success.
    return fd < 0 || ::posix_spawn_file_actions_adddup2(&fa_, fd, target) == 0;
  }
  posix_spawn_file_actions_t* get() noexcept { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

}  // namespace

pid_t spawn(const char* const argv[], const SpawnIo& io) noexcept {
  FileActions fa;
  // The child duplicates in this order: with out 5 and err 1, both end up on 5.
  if (!fa.ok() || !fa.dup_onto(io.in, 0) || !fa.dup_onto(io.out, 1) || !fa.dup_onto(io.err, 2)) {
    errno = ENOMEM;
    return -1;
  }
  pid_t pid = -1;
  // posix_spawn's interface predates const; it does not change the vector.
  int rc =
      ::posix_spawnp(&pid, argv[0], fa.get(), nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) {
    // posix_spawnp returns its error number instead of setting errno.
    errno = rc;
    return -1;
  }
  return pid;
}

int wait_child(pid_t pid) noexcept {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
  }
}

int run_and_wait(const char* const argv[], const SpawnIo& io) noexcept {
  pid_t pid = spawn(argv, io);
  return pid < 0 ? -1 : wait_child(pid);
}

}  // namespace quorlan::base
