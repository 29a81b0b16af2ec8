// The carrier wait through the modem-line seam, and the line switches getty
// is made of.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "quorlan/serial.h"
#include "tests/serial/line_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CarrierCase {
  const char* name;
  std::vector<bool> readings;
  double at_least;
};

class CarrierWait : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierWait, TwoReadingsInARow) {
  const auto& c = GetParam();
  qtest::Pty pty;
  qtest::FakeModem modem(c.readings);
  auto start = Clock::now();
  EXPECT_EQ(wait_dcd_on(pty.master(), 3), 0);
  double took = seconds_since(start);
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.at_least + 0.9);
  ASSERT_EQ(modem.sets.size(), 1u);
  EXPECT_TRUE(modem.sets[0] & TIOCM_DTR) << "DTR raised before the readings";
}

INSTANTIATE_TEST_SUITE_P(Cases, CarrierWait,
                         ::testing::Values(CarrierCase{"present_still_costs_a_second", {true}, 1.0},
                                           CarrierCase{"lost_between_starts_over",
                                                       {true, false, true, true}, 3.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CarrierWait, NoTimeLimit) {
  qtest::Pty pty;
  qtest::FakeModem modem({false});
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    wait_dcd_on(pty.master(), 0);
    ::_exit(0);
  }
  ::sleep(3);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still waiting for carrier";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

TEST(LineSwitches, CrTransAndClocal) {
  qtest::Pty pty;
  int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t = pty.settings();
  t.c_iflag = IXON;
  t.c_oflag = OCRNL;
  pty.set(t);

  crtrans(fd, 1, 1);
  termios on = pty.settings();
  EXPECT_EQ(on.c_iflag, static_cast<tcflag_t>(IXON | IGNCR | ICRNL));
  EXPECT_EQ(on.c_oflag, static_cast<tcflag_t>(OCRNL | OPOST | ONLCR));
  crtrans(fd, 0, 0);
  termios off = pty.settings();
  EXPECT_EQ(off.c_iflag, static_cast<tcflag_t>(IXON));
  EXPECT_EQ(off.c_oflag, static_cast<tcflag_t>(OCRNL));

  set_clocal(fd, 1);
  EXPECT_TRUE(pty.settings().c_cflag & CLOCAL);
  tcflag_t rest = pty.settings().c_cflag & ~static_cast<tcflag_t>(CLOCAL);
  set_clocal(fd, 0);
  EXPECT_EQ(pty.settings().c_cflag, rest);
  ::close(fd);
}

}  // namespace
