// Child processes for the shared-database tests: a body run in a fork and
// its exit status, and a one-byte pipe to hold a child at a chosen point.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace shmtest {

// Runs `body` in a child process that exits with its result.
inline pid_t fork_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Exit status of `pid` (128 + signal when killed), waiting for it.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when `pid` is still running after `settle` (it is not reaped).
inline bool still_running(pid_t pid, std::chrono::milliseconds settle) {
  usleep(static_cast<useconds_t>(settle.count() * 1000));
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

class Gate {
 public:
  Gate() {
    if (pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Gate() {
    close(fd_[0]);
    close(fd_[1]);
  }
  void open() {
    char c = 1;
    (void)!write(fd_[1], &c, 1);
  }
  bool wait() {
    char c = 0;
    return read(fd_[0], &c, 1) == 1;
  }

 private:
  int fd_[2];
};

}  // namespace shmtest
