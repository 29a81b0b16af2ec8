// Helpers of the UART suite, which runs in a small virtual machine on the
// kernel's 8250 driver: ttyS0 is the console (never touched), ttyS1 and
// ttyS2 are joined like a null-modem cable, ttyS3 is a lone port whose
// chip loopback stands for a modem.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "quorlan/shm.h"
#include "tests/support/shm_fixture.h"

// The 8250's extra modem-control bits; the kernel's termios ABI has them,
// glibc's headers do not (and the kernel's own clash with glibc's termios).
#ifndef TIOCM_OUT1
#define TIOCM_OUT1 0x2000
#define TIOCM_OUT2 0x4000
#define TIOCM_LOOP 0x8000
#endif

namespace uarttest {

using Clock = std::chrono::steady_clock;
inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ports of the database the suite's environment makes: record n names
// /dev/ttySn.
constexpr int kCableA = 1;
constexpr int kCableB = 2;
constexpr int kModemPort = 3;
qtest::ShmDatabase& database();

// Port record n set to 9600 8N1, no flow control, no modem, port type 0,
// no authentication and no banner.
PortConfig& plain_port(int n);

// One more descriptor on a port, as a watching program holds it: no
// controlling terminal, never blocking. It reads the line's settings and
// modem lines without changing them.
class Watcher {
 public:
  explicit Watcher(int n);
  int fd() const { return fd_.get(); }
  termios settings() const;
  void set(const termios& t) const;
  int lines() const;           // TIOCMGET
  void raise(int bits) const;  // TIOCMBIS
  void lower(int bits) const;  // TIOCMBIC
  std::string path;

 private:
  quorlan::base::unique_fd fd_;
};

// The chip's loopback on a port for one scope: DTR drives DSR, RTS drives
// CTS, OUT2 drives DCD. It survives a close, so it is cleared on the way
// out (and checked cleared).
class Loopback {
 public:
  explicit Loopback(const Watcher& w);
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

 private:
  const Watcher& w_;
};

// Cases of the parameterised tests carry a `name`: it names the test.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

// Everything that arrives on fd within `timeout`, or until `want` bytes.
std::string read_for(int fd, std::chrono::milliseconds timeout, size_t want = SIZE_MAX);

// Writes all of `data` (the descriptor may be non-blocking).
void write_all(int fd, const std::string& data);

}  // namespace uarttest
