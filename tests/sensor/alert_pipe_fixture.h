// The alert daemon's side of the named pipe "/tmp/alerter" in the sandbox,
// and a check that a call returns without blocking.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace sensortest {

inline constexpr const char* kAlertPipe = "/tmp/alerter";

using Alert = std::array<unsigned char, 4>;

// Creates the pipe as the daemon does; opens it for reading when asked.
class AlertPipe {
 public:
  explicit AlertPipe(bool reader = true) {
    ::unlink(kAlertPipe);
    if (::mkfifo(kAlertPipe, 0622) != 0) throw std::runtime_error("mkfifo");
    if (reader) open_reader();
  }
  ~AlertPipe() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(kAlertPipe);
  }
  void open_reader() { fd_ = ::open(kAlertPipe, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  int fd() const { return fd_; }

  // Every whole message waiting in the pipe.
  std::vector<Alert> drain() {
    std::vector<Alert> got;
    unsigned char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      partial_.insert(partial_.end(), buf, buf + n);
    }
    size_t whole = partial_.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4)
      got.push_back({partial_[i], partial_[i + 1], partial_[i + 2], partial_[i + 3]});
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(whole));
    return got;
  }
  size_t leftover() const { return partial_.size(); }

 private:
  int fd_ = -1;
  std::vector<unsigned char> partial_;
};

// Runs `fn` in a child process; true when it finished within `limit`. A
// child that blocks is killed, so a hanging call fails the test instead of
// hanging the suite.
inline bool returns_promptly(const std::function<void()>& fn,
                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    ::_exit(0);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

}  // namespace sensortest
