// The carrier wait through the modem-line seam, and the line switches getty
// is made of.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "quorlan/serial.h"
#include "tests/serial/line_fixture.h"
#include "tests/support/shm_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using qtest::seconds_since;

// One run of the carrier wait: the readings the fake modem gives, and the seconds the wait must
// take at least. Readings come a second apart and two in a row must be true, so {true, false,
// true, true} ends with the fourth, after 3 seconds.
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
  // The margin stays below one second, so a single extra reading would fail the test.
  EXPECT_LT(took, c.at_least + 0.9);
  // Exactly one change of the modem lines is expected, however many readings the wait takes.
  ASSERT_EQ(modem.sets.size(), 1u);
  EXPECT_TRUE(modem.sets[0] & TIOCM_DTR) << "DTR raised before the readings";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarrierWait,
    ::testing::Values(CarrierCase{"present_still_costs_a_second", {true}, 1.0},
                      CarrierCase{"lost_between_starts_over", {true, false, true, true}, 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CarrierWait, NoTimeLimit) {
  qtest::Pty pty;
  qtest::FakeModem modem({false});
  // Empties the stdio buffers first, so the child does not inherit pending output that could
  // appear twice.
  std::fflush(nullptr);
  // The call is not expected to return, so it runs in a child that can be killed.
  pid_t pid = ::fork();
  if (pid == 0) {
    wait_dcd_on(pty.master(), 0);
    ::_exit(0);
  }
  ::sleep(3);
  int status = 0;
  // With WNOHANG, 0 means that the child exists and has not ended. It is then killed and reaped,
  // so no process outlives the test.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still waiting for carrier";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

TEST(LineSwitches, CrTransAndClocal) {
  qtest::Pty pty;
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t = pty.settings();
  // IXON and OCRNL are not among the flags crtrans switches; they are set beforehand to show that
  // they survive both calls.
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
  // Everything except CLOCAL, to check that clearing it leaves the other control flags as they
  // were.
  tcflag_t rest = pty.settings().c_cflag & ~static_cast<tcflag_t>(CLOCAL);
  set_clocal(fd, 0);
  EXPECT_EQ(pty.settings().c_cflag, rest);
  ::close(fd);
}

// ---- getty in a child process: login mode takes over descriptors 0 to 2 --

struct GettyRun {
  // -2 means that the child ended without a report, as opposed to the -1 that getty returns on
  // failure.
  int rc = -2;
  bool blocking = false;
  bool std_is_port[3] = {};  // descriptor 0, 1, 2 refer to the line
  double seconds = 0;
  std::string stdout_text;  // what reached the caller's own standard output
  std::string line;         // what reached the line (the master side)
};

// Runs getty in a child and collects what it did. One pipe carries a short report such as "0
// 2.260000 b 1 1 1" (descriptor, seconds, blocking or not, descriptors 0 to 2 on the line), the
// other stands in for the caller's standard output. A separate report pipe is needed because login
// mode replaces descriptors 0 to 2.
GettyRun run_getty(const qtest::Pty& pty, PortConnection& conn, int direct) {
  int res[2], out[2];
  EXPECT_EQ(::pipe(res), 0);
  EXPECT_EQ(::pipe(out), 0);
  struct stat line {};
  ::stat(pty.slave_path().c_str(), &line);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(res[0]);
    ::close(out[0]);
    ::dup2(out[1], 1);  // the caller's standard output
    ::close(out[1]);
    termios saved{};
    auto start = Clock::now();
    int fd = getty(&conn, direct, &saved);
    double took = seconds_since(start);
    std::string r = std::to_string(fd) + " " + std::to_string(took);
    if (fd >= 0) {
      r += (::fcntl(fd, F_GETFL) & O_NONBLOCK) ? " nb" : " b";
      for (int i = 0; i < 3; ++i) {
        struct stat st {};
        // Compares device numbers, since a duplicated or reopened descriptor still refers to the
        // same terminal device.
        bool same = ::fstat(i, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == line.st_rdev;
        r += same ? " 1" : " 0";
      }
      // Reaches the line just when getty has put descriptor 2 on it, which is how the login cases
      // see "|stderr" after the banner.
      const char after[] = "|stderr";
      (void)!::write(2, after, sizeof after - 1);
    }
    (void)!::write(res[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(res[1]);
  ::close(out[1]);
  GettyRun run;
  // The parent has closed its own write ends by now; with them open, the pipes would not reach
  // their end. Reading before waitpid also keeps a child with much output from blocking on a full
  // pipe.
  std::string r = qtest::read_all(res[0]);
  run.stdout_text = qtest::read_all(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(res[0]);
  ::close(out[0]);
  run.line = pty.drain(std::chrono::milliseconds(100));
  std::istringstream in(r);
  std::string blocking;
  in >> run.rc >> run.seconds;
  // After a failure the report ends with the seconds, so the remaining fields keep their defaults.
  if (run.rc >= 0) {
    in >> blocking >> run.std_is_port[0] >> run.std_is_port[1] >> run.std_is_port[2];
    run.blocking = blocking == "b";
  }
  return run;
}

// One row of the table below. The time limits add up from parts: a pause of 0.25 seconds, two
// seconds of hang-up in login mode, and the carrier wait. Login with carrier present takes 2 +
// 0.25 + 1 = 3.25; direct mode with carrier from the second reading on takes 0.25 + 2 = 2.25.
struct GettyCase {
  const char* name;
  int direct;
  int modem;
  // Null leaves the record's field untouched. In the direct cases, "ATZ" means no wait for
  // carrier, while without a text the wait takes place.
  const char* modem_text;
  int port_type;
  int auth_type;
  std::vector<bool> carrier;
  std::string line;  // what the line shows
  // Expected off when the port has a modem or port_type is 2, and on in the other cases.
  bool clocal;
  double at_least, below;
};

class Getty : public ::testing::TestWithParam<GettyCase> {};

TEST_P(Getty, PreparesTheLine) {
  const auto& c = GetParam();
  qtest::Pty pty;
  qtest::FakeModem modem(c.carrier);
  qtest::ShmDatabase db;
  PortConfig& port = db.port(3);
  // The record has to be complete before con_init and getty run, because both work from the port's
  // number.
  qtest::ShmDatabase::set_text(port.device, pty.slave_path().c_str());
  qtest::ShmDatabase::set_text(port.banner, "Welcome to port %p");
  port.auth.auth_type = c.auth_type;
  port.modem = c.modem;
  if (c.modem_text) qtest::ShmDatabase::set_text(port.modem_text, c.modem_text);
  port.port_type = c.port_type;
  PortConnection conn;
  ASSERT_EQ(con_init(3, &conn), 3);

  GettyRun run = run_getty(pty, conn, c.direct);
  ASSERT_GE(run.rc, 0);
  // Login mode hands back a blocking descriptor, direct mode a non-blocking one.
  EXPECT_EQ(run.blocking, c.direct == 0);
  EXPECT_GE(run.seconds, c.at_least);
  EXPECT_LT(run.seconds, c.below);
  EXPECT_EQ(run.line, c.line);
  EXPECT_EQ(run.stdout_text, "") << "nothing on the caller's own output";
  // In direct mode the caller keeps its own descriptors 0 to 2; in login mode all three become the
  // line.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run.std_is_port[i], c.direct == 0) << "descriptor " << i;
  if (c.direct == 0) {
    EXPECT_EQ(run.rc, 0) << "the port is standard input";
  }

  termios t = pty.settings();
  EXPECT_EQ(!!(t.c_cflag & CLOCAL), c.clocal);
  // Carriage-return translation must be off in both directions when getty returns, whatever the
  // mode.
  EXPECT_FALSE(t.c_iflag & (ICRNL | IGNCR));
  EXPECT_FALSE(t.c_oflag & (OPOST | ONLCR));
  EXPECT_EQ(cfgetospeed(&t), B9600);
}

// A table: one case a line, its fields as columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Getty,
    ::testing::Values(
        // Login mode: two seconds of hang-up and the pause; the banner, then
        // what the program writes on standard error, reach the line.
        GettyCase{"login_banner", 0, 0, nullptr, 0, 1, {false}, "Welcome to port 003\n|stderr",
                  true, 2.25, 3.2},
        GettyCase{"login_no_auth_no_banner", 0, 0, nullptr, 0, 0, {false}, "|stderr", true, 2.25,
                  3.2},
        GettyCase{"login_modem_waits_for_carrier", 0, 1, "", 0, 1, {true},
                  "Welcome to port 003\n|stderr", false, 3.25, 4.2},
        GettyCase{"direct_plain", 1, 0, nullptr, 0, 1, {false}, "", true, 0.25, 0.9},
        GettyCase{"direct_dial_in", 1, 0, nullptr, 2, 1, {false}, "", false, 0.25, 0.9},
        GettyCase{"direct_modem_with_text_no_wait", 1, 1, "ATZ", 0, 1, {false}, "", false, 0.25,
                  0.9},
        GettyCase{"direct_modem_carrier_second_reading", 1, 1, nullptr, 0, 1, {false, true, true},
                  "", false, 2.25, 2.9}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(GettyFailure, SerialOpenError) {
  qtest::Pty pty;
  qtest::ShmDatabase db;
  // A path that does not exist makes the open fail, so the pseudo-terminal serves just the
  // helper's own checks.
  qtest::ShmDatabase::set_text(db.port(2).device, "/dev/qtest-missing");
  PortConnection conn;
  ASSERT_EQ(con_init(2, &conn), 2);
  GettyRun run = run_getty(pty, conn, 1);
  EXPECT_EQ(run.rc, -1);
  EXPECT_EQ(run.stdout_text, "serial open error");

  // A port number without a record ends like a failed open: -1 and the same text on the caller's
  // standard output.
  conn.port_number = 99;  // no such record
  run = run_getty(pty, conn, 1);
  EXPECT_EQ(run.rc, -1);
  EXPECT_EQ(run.stdout_text, "serial open error");
}

TEST(GettyFailure, NotAttached) {
  qtest::Pty pty;
  // No database exists here, so the connection is filled by hand instead of by con_init. The
  // number itself is a plausible one; what fails is the lookup of its record.
  PortConnection conn{};
  conn.port_number = 1;
  GettyRun run = run_getty(pty, conn, 1);
  EXPECT_EQ(run.rc, -1);
  EXPECT_EQ(run.stdout_text, "serial open error");
}

}  // namespace
