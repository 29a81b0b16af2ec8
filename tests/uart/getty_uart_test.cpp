// getty on the 8250 driver: the login mode's hang-up (DTR really dropped)
// and its banner across the cable, the direct mode, CLOCAL as the driver
// applies it to a blocking open, and the carrier wait on modem lines that
// the chip's loopback drives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "quorlan/serial.h"
#include "tests/uart/uart_line.h"

namespace {

using namespace uarttest;
using namespace std::chrono_literals;

// A child process, killed and reaped if the test leaves it behind.
struct ChildProcess {
  pid_t pid = -1;
  ~ChildProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The exit status once it ended within `timeout`, or -1 (still running).
  int wait_for(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    do {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return -1;
  }
};

template <class F>
ChildProcess spawn(F body) {
  std::fflush(nullptr);
  ChildProcess c;
  c.pid = ::fork();
  if (c.pid == 0) ::_exit(body());
  return c;
}

PortConnection connection(int n) {
  PortConnection conn{};
  EXPECT_EQ(con_init(n, &conn), n);
  return conn;
}

struct LoginCase {
  const char* name;
  int speed_code;
  speed_t speed;  // what the line runs at after getty
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// Login mode on ttyS1, read on ttyS2: DTR is low while the line is held
// hung up, high once getty is done, and the banner crosses the cable.
class GettyLoginOnUart : public ::testing::TestWithParam<LoginCase> {};

TEST_P(GettyLoginOnUart, HangsUpThenSendsTheBanner) {
  const LoginCase& c = GetParam();
  PortConfig& p = plain_port(kCableA);
  p.speed = c.speed_code;
  p.auth.auth_type = 1;
  qtest::ShmDatabase::set_text(p.banner, "Welcome to port %p");
  termios far_saved{};
  int far = serial_open(&plain_port(kCableB), 1, &far_saved);
  ASSERT_GE(far, 0);
  Watcher w(kCableA);
  ASSERT_TRUE(w.lines() & TIOCM_DTR) << "DTR up before getty";

  int done[2], go_on[2];
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  PortConnection conn = connection(kCableA);
  auto start = Clock::now();
  ChildProcess child = spawn([&] {
    termios saved{};
    int fd = getty(&conn, 0, &saved);
    char r = fd == 0 ? 'y' : 'n';
    (void)!::write(done[1], &r, 1);
    (void)!::read(go_on[0], &r, 1);  // hold the line until the parent looked
    return 0;
  });
  ::close(done[1]);
  ::close(go_on[0]);

  bool dtr_dropped = false;
  char r = 0;
  for (;;) {
    pollfd pf{done[0], POLLIN, 0};
    if (::poll(&pf, 1, 50) > 0) {
      (void)!::read(done[0], &r, 1);
      break;
    }
    if (!(w.lines() & TIOCM_DTR)) dtr_dropped = true;
    if (seconds_since(start) > 10) break;
  }
  double took = seconds_since(start);
  EXPECT_EQ(r, 'y') << "getty answers the port as descriptor 0";
  EXPECT_TRUE(dtr_dropped) << "the hang-up lowers DTR";
  EXPECT_GE(took, 2.25);
  EXPECT_TRUE(w.lines() & TIOCM_DTR) << "DTR up again after the hang-up";
  termios t = w.settings();
  EXPECT_TRUE(t.c_cflag & CLOCAL) << "a plain port keeps CLOCAL";
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(read_for(far, 5s, 20), "Welcome to port 001\n");
  (void)!::write(go_on[1], "x", 1);
  EXPECT_EQ(child.wait_for(5s), 0);
  ::close(done[0]);
  ::close(go_on[1]);
  serial_close(far, &far_saved);
}

INSTANTIATE_TEST_SUITE_P(Speeds, GettyLoginOnUart,
                         ::testing::Values(LoginCase{"9600", 13, B9600},
                                           LoginCase{"115200", 17, B115200}),
                         CaseName());

// The driver refuses 230400 quietly and keeps the speed the line had, which
// after the hang-up is the zero speed. getty fails instead of leaving the
// line hung up while it answers success: no banner, and the line back at
// the settings it had before.
TEST(GettyOnUart, LoginAtASpeedTheDriverRefusesFails) {
  PortConfig& p = plain_port(kCableA);
  p.speed = 18;
  p.auth.auth_type = 1;
  qtest::ShmDatabase::set_text(p.banner, "Welcome to port %p");
  termios far_saved{};
  int far = serial_open(&plain_port(kCableB), 1, &far_saved);
  ASSERT_GE(far, 0);
  Watcher w(kCableA);
  const termios before = w.settings();
  PortConnection conn = connection(kCableA);
  ChildProcess child = spawn([&] {
    termios saved{};
    return getty(&conn, 0, &saved) == -1 ? 0 : 1;
  });
  EXPECT_EQ(child.wait_for(15s), 0) << "getty answers the failure";
  termios t = w.settings();
  EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before)) << "not left at speed 0";
  EXPECT_EQ(t.c_cflag, before.c_cflag);
  EXPECT_EQ(read_for(far, 500ms), "") << "no banner on a line that is not ready";
  serial_close(far, &far_saved);
}

// Direct mode: no hang-up, no banner, a non-blocking descriptor.
TEST(GettyOnUart, DirectModeSendsNothing) {
  PortConfig& p = plain_port(kCableA);
  p.speed = 17;
  p.auth.auth_type = 1;
  {
    Watcher w(kCableA);
    termios t = w.settings();
    cfsetspeed(&t, B38400);
    w.set(t);
  }
  qtest::ShmDatabase::set_text(p.banner, "Welcome to port %p");
  termios far_saved{};
  int far = serial_open(&plain_port(kCableB), 1, &far_saved);
  ASSERT_GE(far, 0);
  PortConnection conn = connection(kCableA);
  ChildProcess child = spawn([&] {
    termios saved{};
    auto start = Clock::now();
    int fd = getty(&conn, 1, &saved);
    if (fd < 0 || !(::fcntl(fd, F_GETFL) & O_NONBLOCK)) return 1;
    if (seconds_since(start) > 1.5) return 2;
    termios t{};
    if (::tcgetattr(fd, &t) != 0 || cfgetospeed(&t) != B115200) return 3;
    serial_close(fd, &saved);
    return 0;
  });
  EXPECT_EQ(child.wait_for(10s), 0);
  EXPECT_EQ(read_for(far, 500ms), "");
  serial_close(far, &far_saved);
}

struct ClocalCase {
  const char* name;
  int port_type, modem;
  const char* modem_text;
  bool carrier;  // OUT2, looped back to DCD, during getty
  bool clocal;   // after getty
};
void PrintTo(const ClocalCase& c, std::ostream* os) { *os << c.name; }

// On ttyS3 with the loopback on: a blocking open of a line without CLOCAL
// waits for carrier in the driver, one with CLOCAL does not.
class ClocalOnUart : public ::testing::TestWithParam<ClocalCase> {};

TEST_P(ClocalOnUart, TheDriverWaitsForCarrierOnlyWithoutClocal) {
  const ClocalCase& c = GetParam();
  PortConfig& p = plain_port(kModemPort);
  p.port_type = c.port_type;
  p.modem = c.modem;
  qtest::ShmDatabase::set_text(p.modem_text, c.modem_text);
  Watcher w(kModemPort);
  Loopback loop(w);
  // The driver raises OUT2 itself when the port opens (the PC's interrupt
  // gate), so carrier is set either way here.
  if (c.carrier)
    w.raise(TIOCM_OUT2);
  else
    w.lower(TIOCM_OUT2);
  EXPECT_EQ(!!(w.lines() & TIOCM_CAR), c.carrier) << "OUT2 drives DCD";

  PortConnection conn = connection(kModemPort);
  termios saved{};
  int fd = getty(&conn, 1, &saved);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(!!(w.settings().c_cflag & CLOCAL), c.clocal);

  w.lower(TIOCM_OUT2);  // no carrier for the blocking open
  ChildProcess opener = spawn([&] {
    int o = ::open(w.path.c_str(), O_RDWR | O_NOCTTY);
    return o >= 0 ? 0 : 1;
  });
  EXPECT_EQ(opener.wait_for(c.clocal ? 3000ms : 1500ms), c.clocal ? 0 : -1)
      << (c.clocal ? "CLOCAL: the open does not wait" : "no CLOCAL: the open waits for carrier");
  serial_close(fd, &saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClocalOnUart,
    ::testing::Values(ClocalCase{"plain_keeps_clocal", 0, 0, "", false, true},
                      ClocalCase{"dial_in_clears_it", 2, 0, "", false, false},
                      ClocalCase{"modem_with_text_clears_it", 0, 1, "ATZ", false, false},
                      ClocalCase{"modem_waits_for_carrier_then_clears_it", 0, 1, "", true, false}),
    CaseName());

// wait_dcd_on raises DTR (looped back to DSR) and waits for carrier on two
// readings a second apart; carrier that comes late ends the wait.
TEST(ModemLinesOnUart, CarrierWaitThroughTheDriver) {
  Watcher w(kModemPort);
  Loopback loop(w);
  w.lower(TIOCM_DTR | TIOCM_RTS | TIOCM_OUT2);
  int lines = w.lines();
  EXPECT_FALSE(lines & (TIOCM_DSR | TIOCM_CTS | TIOCM_CAR)) << "loopback follows the outputs";
  w.raise(TIOCM_RTS);
  EXPECT_TRUE(w.lines() & TIOCM_CTS) << "RTS drives CTS";

  ChildProcess waiter = spawn([&] { return wait_dcd_on(w.fd(), kModemPort); });
  EXPECT_EQ(waiter.wait_for(2500ms), -1) << "no carrier: still waiting";
  EXPECT_TRUE(w.lines() & TIOCM_DTR) << "the wait raised DTR";
  EXPECT_TRUE(w.lines() & TIOCM_DSR) << "DTR drives DSR";
  auto carrier_at = Clock::now();
  w.raise(TIOCM_OUT2);
  EXPECT_EQ(waiter.wait_for(4s), 0);
  double took = seconds_since(carrier_at);
  EXPECT_GE(took, 1.0) << "carrier must be seen on two readings a second apart";
  EXPECT_LT(took, 3.0);
}

}  // namespace
