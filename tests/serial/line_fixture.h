// Helpers of the serial-line and console tests: pseudo-terminal lines, port records whose texts sit
// below 4 GiB (record fields are 32-bit addresses), and modem lines for lines that have none.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "quorlan/serial.h"
#include "serial/serial_internal.h"
#include "tests/support/low_memory.h"

namespace qtest {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Everything until end of file (a pipe's writers all gone).
inline std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Texts at 32-bit addresses, as the ConfigSegment heap holds them.
class LowTexts {
 public:
  LowTexts() {
    void* p = map_below_4gib(kSize);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(p);
  }
  ~LowTexts() { ::munmap(base_, kSize); }
  LowTexts(const LowTexts&) = delete;
  LowTexts& operator=(const LowTexts&) = delete;

  quorlan_addr_t text(const std::string& s) {
    if (used_ + s.size() + 1 > kSize) std::abort();
    char* p = base_ + used_;
    std::memcpy(p, s.c_str(), s.size() + 1);
    used_ += s.size() + 1;
    return quorlan_addr(p);
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  char* base_ = nullptr;
  size_t used_ = 0;
};

// A pty pair; the slave is what a port's device names.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    slave_path_ = ::ptsname(master_);
    // Held open so that the line keeps its settings between opens.
    keeper_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0) std::abort();
  }
  ~Pty() {
    ::close(keeper_);
    ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(keeper_, &t), 0);
    return t;
  }
  void set(const termios& t) const { EXPECT_EQ(::tcsetattr(keeper_, TCSANOW, &t), 0); }
  // Everything the master side can read within `wait`.
  std::string drain(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) const;

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_path_;
};

inline std::string Pty::drain(std::chrono::milliseconds wait) const {
  std::string out;
  auto end = std::chrono::steady_clock::now() + wait;
  int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  while (std::chrono::steady_clock::now() < end) {
    char buf[512];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else
      ::usleep(10000);
  }
  ::fcntl(master_, F_SETFL, flags);
  return out;
}

// A child process that runs `take` (a session of its own, a terminal it
// opens), tells whether that worked, and holds what it took until the
// object goes (SIGKILL, then reaped).
class ProcessHold {
 public:
  template <class Take>
  explicit ProcessHold(Take take) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      char ok = take() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    if (pid_ > 0) (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    holding_ = ok == 'y';
  }
  ~ProcessHold() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ProcessHold(const ProcessHold&) = delete;
  ProcessHold& operator=(const ProcessHold&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Modem lines for a pty: remembers what was written, answers the carrier
// readings from a script that starts over at every TIOCMSET (the last entry
// repeats).
struct FakeModem {
  static inline std::mutex mu;
  static inline int lines = 0;          // what TIOCMGET reports besides carrier
  static inline std::vector<int> sets;  // every TIOCMSET
  static inline std::vector<bool> carrier{false};
  static inline size_t readings = 0;  // TIOCMGET calls since the last TIOCMSET

  static int fn(int, unsigned long request, int* bits) {
    std::lock_guard<std::mutex> lock(mu);
    if (request == TIOCMGET) {
      bool car = carrier[readings < carrier.size() ? readings : carrier.size() - 1];
      ++readings;
      *bits = lines | (car ? TIOCM_CAR : 0);
      return 0;
    }
    if (request == TIOCMSET) {
      sets.push_back(*bits);
      lines = *bits & ~TIOCM_CAR;
      readings = 0;
      return 0;
    }
    return -1;
  }

  explicit FakeModem(std::vector<bool> script = {false}) {
    lines = 0;
    sets.clear();
    carrier = std::move(script);
    readings = 0;
    previous_ = quorlan::serial::set_modem_lines_fn(fn);
  }
  ~FakeModem() { quorlan::serial::set_modem_lines_fn(previous_); }

 private:
  quorlan::serial::ModemLinesFn previous_;
};

}  // namespace qtest
