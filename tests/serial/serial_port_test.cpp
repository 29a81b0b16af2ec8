// Opening and configuring a line, checked on a pty pair: every termios bit
// that a pty keeps, the two-second hang-up, blocking, the flush, the saved
// settings and their restore, and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "quorlan/notify.h"
#include "quorlan/serial.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"
#include "tests/serial/line_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using qtest::seconds_since;

// Opens a pseudo-terminal as a serial line and checks the result through a second descriptor that
// the fixture keeps on the same line. The fixture fills a port record and puts the line in a
// contrasting state; a test then adjusts the record, calls serial_open, compares, and hands the
// saved settings back through serial_close. Modem lines come from a scripted fake, and syslog
// messages are caught by a local receiver. Tests that depend on sessions or mounts run that part
// in a child process. Links and a fifo are created under /dev, so their names must be free at the
// start.
bool blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

// The lowest free descriptor number: a leak moves it.
int next_fd() {
  // dup picks the lowest unused number, provided descriptor 0 is open. With 0 to 5 in use it gives
  // 6; after one leaked descriptor it would give 7.
  int fd = ::dup(0);
  ::close(fd);
  return fd;
}

class SerialPort : public ::testing::Test {
 protected:
  // Runs before each test body, so a test states just what differs from 9600 baud (code 13) with
  // the remaining record fields zero.
  void SetUp() override {
    port = PortConfig{};
    port.device = texts.text(pty.slave_path());
    port.speed = 13;
    port.data_bits = 3;
    // Start from a line that looks nothing like the result.
    termios t = pty.settings();
    // DirectLine compares the input, output and local flags for exact equality, so a single bit
    // left over from here makes it fail.
    t.c_iflag = ISTRIP | INLCR | IGNCR | BRKINT | IXON;
    t.c_oflag = OPOST | OCRNL;
    t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
    // CSTOPB and PARODD start set and CRTSCTS starts clear, so the cases expecting the opposite
    // prove that the open really changed them.
    t.c_cflag = (t.c_cflag & ~CRTSCTS) | CSTOPB | PARODD;
    // No case asks for 4800, so finding it later means the speed was kept (speed_19_keeps) or
    // restored on close.
    cfsetspeed(&t, B4800);
    pty.set(t);
  }

  qtest::LowTexts texts;
  qtest::Pty pty;
  // The default script reports no carrier at every reading. The state behind it is static, so two
  // of these must not be in use at once.
  qtest::FakeModem modem;
  PortConfig port{};
  // Filled by serial_open and needed again by serial_close, which puts these settings back on the
  // line.
  termios saved{};
};

TEST(SpeedTable, Lookups) {
  // The codes tried up to 19 index themselves, but 20, the first one past the table, falls back to
  // 13 and thus 9600. 0xFFFFFFFF is a -1 passed as unsigned and must not become an index. Entry 19
  // exists yet has rate 0.
  struct Case {
    unsigned code, index, rate;
  } cases[] = {{0, 0, 9600},     {1, 1, 50},       {13, 13, 9600},
               {17, 17, 115200}, {18, 18, 230400}, {19, 19, 0},
               {20, 13, 9600},   {25, 13, 9600},   {0xFFFFFFFFu, 13, 9600}};
  for (const auto& c : cases) {
    EXPECT_EQ(get_baud_table_index(c.code), c.index) << c.code;
    EXPECT_EQ(get_baud_table_speed(c.code), c.rate) << c.code;
  }
}

// Record values come first, then what the line must show. The cases are initialized by position,
// so a new field has to be added to every one of them in the same place. For example two_stop_odd
// passes speed 17, stop_bits 1 and parity 1, and expects B115200 with CSTOPB and PARODD set.
struct SetupCase {
  const char* name;
  int speed, data_bits, stop_bits, parity, flow, no_hangup_a, no_hangup_b;
  // A termios constant such as B9600, not the table code in `speed`.
  speed_t line_speed;
  bool cstopb, parodd, crtscts, soft_flow, hupcl;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SerialSetup : public SerialPort, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SerialSetup, DirectLine) {
  const auto& c = GetParam();
  port.speed = c.speed;
  port.data_bits = c.data_bits;
  port.stop_bits = c.stop_bits;
  port.parity = c.parity;
  port.flow = c.flow;
  port.no_hangup_a = c.no_hangup_a;
  port.no_hangup_b = c.no_hangup_b;

  auto start = Clock::now();
  // The second argument 1 asks for direct use; 0, as in the login test below, brings the hang-up
  // and a blocking descriptor.
  int fd = serial_open(&port, 1, &saved);
  ASSERT_GE(fd, 0);
  // Half a second leaves room for a slow machine and is still far from the two seconds of a
  // hang-up.
  EXPECT_LT(seconds_since(start), 0.5) << "no hang-up for direct use";
  EXPECT_FALSE(blocking(fd));

  termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), c.line_speed);
  EXPECT_EQ(cfgetispeed(&t), c.line_speed);
  tcflag_t soft = IXON | IXOFF | IXANY;
  EXPECT_EQ(t.c_iflag, IGNBRK | IGNPAR | (c.soft_flow ? soft : 0));
  // ONLCR may stay set because it has no effect while OPOST is off.
  EXPECT_EQ(t.c_oflag, static_cast<tcflag_t>(ONLCR)) << "raw: output processing off";
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_EQ((t.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
  // The double negation turns the masked bit into 0 or 1, so that it compares with a bool.
  EXPECT_EQ(!!(t.c_cflag & CSTOPB), c.cstopb);
  EXPECT_EQ(!!(t.c_cflag & PARODD), c.parodd);
  EXPECT_EQ(!!(t.c_cflag & CRTSCTS), c.crtscts);
  EXPECT_EQ(!!(t.c_cflag & HUPCL), c.hupcl);
  if (c.soft_flow) {
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  }
  // Must stop the test here, since back() on an empty vector is undefined. The last write counts:
  // DTR may have been down earlier, but has to be up in the end.
  ASSERT_FALSE(modem.sets.empty());
  EXPECT_TRUE(modem.sets.back() & TIOCM_DTR);
  serial_close(fd, &saved);
}

// A pty forces CS8 and clears PARENB; what it keeps is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialSetup,
    ::testing::Values(
        SetupCase{"plain_9600", 13, 3, 0, 0, 0, 0, 0, B9600, false, false, false, false, true},
        SetupCase{"two_stop_odd", 17, 3, 1, 1, 0, 0, 0, B115200, true, true, false, false, true},
        SetupCase{"even_parity", 14, 2, 2, 2, 0, 0, 0, B19200, false, false, false, false, true},
        SetupCase{"unknown_parity", 13, 0, 0, 5, 0, 0, 0, B9600, false, false, false, false, true},
        SetupCase{"hardware_flow", 18, 1, 0, 0, 1, 0, 0, B230400, false, false, true, false, true},
        SetupCase{"software_flow", 9, 3, 0, 0, 2, 0, 0, B1200, false, false, false, true, true},
        SetupCase{"unknown_flow", 13, 3, 0, 0, 7, 0, 0, B9600, false, false, false, false, true},
        SetupCase{"speed_out_of_table", 25, 3, 0, 0, 0, 0, 0, B9600, false, false, false, false,
                  true},
        SetupCase{"speed_0_drops", 0, 3, 0, 0, 0, 0, 0, B0, false, false, false, false, true},
        SetupCase{"speed_19_keeps", 19, 3, 0, 0, 0, 0, 0, B4800, false, false, false, false, true},
        SetupCase{"no_hangup_a", 13, 3, 0, 0, 0, 1, 0, B9600, false, false, false, false, false},
        SetupCase{"no_hangup_b", 13, 3, 0, 0, 0, 0, 1, B9600, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPort, LoginLineIsHungUpFirstAndBlocks) {
  port.no_hangup_a = 1;  // a login line hangs up on close all the same
  std::atomic<bool> done{false};
  std::atomic<int> seen_b0{0}, seen_up{0};
  // Samples the line every 50 ms during the open. Two seconds at speed 0 give about 40 samples, so
  // the 30 required below tolerate some delay.
  std::thread watch([&] {
    while (!done) {
      termios t = pty.settings();
      (cfgetospeed(&t) == B0 ? seen_b0 : seen_up)++;
      ::usleep(50000);
    }
  });
  auto start = Clock::now();
  int fd = serial_open(&port, 0, &saved);
  double took = seconds_since(start);
  // Set before the join, or the loop would never end. The join in turn comes before the first
  // ASSERT, because returning with a joinable thread would terminate the program.
  done = true;
  watch.join();
  ASSERT_GE(fd, 0);
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 3.0);
  EXPECT_GE(seen_b0, 30) << "held at speed 0 for about two seconds";
  EXPECT_TRUE(blocking(fd));
  termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  serial_close(fd, &saved);
}

TEST_F(SerialPort, FlushesWhatWaitedAndRestoresOnClose) {
  // Written to the master, these bytes wait as input on the slave side, where the open must
  // discard them.
  ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
  termios before = pty.settings();
  int fd = serial_open(&port, 1, &saved);
  ASSERT_GE(fd, 0);
  int queued = -1;
  ASSERT_EQ(::ioctl(fd, FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 0) << "input that waited before the open is discarded";

  // The saved copy has to hold the line as it was before the open, hence 4800 and not the 9600
  // just set.
  EXPECT_EQ(cfgetospeed(&saved), B4800);
  EXPECT_EQ(saved.c_lflag, before.c_lflag);
  serial_close(fd, &saved);
  termios after = pty.settings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), B4800);
  // Nothing between the close and this check opens a descriptor, so the number cannot have been
  // reused.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
}

TEST_F(SerialPort, DeviceUnderDev) {
  // A name without "/" is looked up under /dev/ (here a link to the pty).
  ASSERT_EQ(::symlink(pty.slave_path().c_str(), "/dev/qtest-line"), 0);
  port.device = texts.text("qtest-line");
  int fd = serial_open(&port, 1, &saved);
  ASSERT_GE(fd, 0);
  struct stat a {
  }, b{};
  ASSERT_EQ(::fstat(fd, &a), 0);
  ASSERT_EQ(::stat(pty.slave_path().c_str(), &b), 0);
  // Compares the device numbers of the terminals themselves, which are the same whether reached by
  // the link or by the pty's own path.
  EXPECT_EQ(a.st_rdev, b.st_rdev);
  serial_close(fd, &saved);

  // Empty and "." components are the kernel's business, not a refusal.
  std::string loose = pty.slave_path();
  // Turns "/dev/pts/3" into "/dev/./pts//3".
  loose.replace(loose.find("/pts/"), 5, "/./pts//");
  port.device = texts.text(loose);
  fd = serial_open(&port, 1, &saved);
  EXPECT_GE(fd, 0) << loose;
  if (fd >= 0) serial_close(fd, &saved);

  // Exactly 63 characters are accepted, 64 refused though the link exists.
  std::string name63 = std::string(58, 'n');
  // The limit counts the prefix: "/dev/" and 58 letters make 63, "/dev/" and 59 make 64.
  std::string name64 = std::string(59, 'n');
  ASSERT_EQ(::symlink(pty.slave_path().c_str(), ("/dev/" + name63).c_str()), 0);
  ASSERT_EQ(::symlink(pty.slave_path().c_str(), ("/dev/" + name64).c_str()), 0);
  port.device = texts.text(name63);
  fd = serial_open(&port, 1, &saved);
  EXPECT_GE(fd, 0);
  if (fd >= 0) serial_close(fd, &saved);
  port.device = texts.text(name64);
  EXPECT_EQ(serial_open(&port, 1, &saved), -1);
}

TEST_F(SerialPort, Refusals) {
  quorlan::testbed::SyslogReceiver log;
  // `logged` is searched for within the message, so it may be just a part of the text. A null
  // means that the refusal must be silent.
  struct Case {
    const char* name;
    quorlan_addr_t device;
    const char* logged;  // null: nothing
  } cases[] = {
      {"no_device", 0, nullptr},
      {"empty_device", texts.text(""), nullptr},
      {"missing", texts.text("/dev/qtest-none"), "/dev/qtest-none: No such file or directory"},
      {"missing_relative", texts.text("qtest-none"), "/dev/qtest-none: No such file or directory"},
      {"not_a_terminal", texts.text("/dev/null"),
       "/dev/null: not a serial line or a pseudo-terminal"},
      // Judged before the device is opened: opening the multiplexer would
      // already make a terminal.
      {"multiplexer_by_link", texts.text("/dev/shm/qtest-line"),
       "/dev/shm/qtest-line: not a serial line"},
      {"too_long", texts.text("/dev/" + std::string(59, 'x')), "File name too long"},
      // Only devices below /dev/, and none of the console's names.
      {"outside_dev", texts.text("/etc/passwd"), "/etc/passwd: not a device below /dev"},
      {"dot_dot", texts.text("/dev/../etc/passwd"), "/dev/../etc/passwd: not a device below"},
      {"dot_dot_relative", texts.text("../etc/passwd"), "../etc/passwd: not a device below"},
      {"dev_itself", texts.text("/dev//"), "/dev//: not a device below /dev"},
      {"console", texts.text("/dev/console"), "/dev/console: the console or a virtual"},
      {"console_relative", texts.text("console"), "console: the console or a virtual"},
      {"controlling_tty", texts.text("tty"), "tty: the console or a virtual console"},
      {"virtual_console", texts.text("/dev//./tty12"), "/dev//./tty12: the console or a"},
      // What was opened is checked, not its name.
      {"regular_file_by_link", texts.text("qtest-file"), "/dev/qtest-file: not a character"},
      {"fifo", texts.text("/dev/qtest-fifo"), "/dev/qtest-fifo: not a character device"},
  };
  ASSERT_EQ(::symlink("/etc/hostname", "/dev/qtest-file"), 0);
  ASSERT_EQ(::mkfifo("/dev/qtest-fifo", 0666), 0);
  ASSERT_EQ(::symlink("/dev/ptmx", "/dev/shm/qtest-line"), 0);
  // Opening the multiplexer would add an entry here, which the comparison after the loop would
  // reveal.
  const size_t terminals = quorlan::testbed::list_dir("/dev/pts").size();
  // The logger's own socket is opened by the first message.
  nsyslog(LOG_ERR, "warm-up");
  // The warm-up has to arrive before the free descriptor is noted, or the logger's socket would
  // look like a leak in the first case that logs.
  ASSERT_TRUE(log.wait_for(1));
  int free_fd = next_fd();
  for (const auto& c : cases) {
    // Drops the previous case's message, so that wait_for(1) can be met only by a new one.
    log.clear();
    port.device = c.device;
    EXPECT_EQ(serial_open(&port, 1, &saved), -1) << c.name;
    EXPECT_EQ(next_fd(), free_fd) << c.name << ": nothing stays open";
    if (!c.logged) {
      EXPECT_TRUE(log.quiet_at(0)) << c.name;
      continue;
    }
    ASSERT_TRUE(log.wait_for(1)) << c.name;
    auto line = log.lines().at(0);
    // Severity and facility share one number: LOG_ERR is 3 and LOG_USER is 8, so 11 is expected.
    EXPECT_EQ(line.priority, LOG_ERR | LOG_USER) << c.name;
    EXPECT_NE(line.text.find(c.logged), std::string::npos) << c.name << ": " << line.text;
  }
  EXPECT_EQ(quorlan::testbed::list_dir("/dev/pts").size(), terminals) << "no terminal was made";
}

// A pseudo-terminal that a session has as its controlling terminal is that
// session's own: a caller inside it may open the line, and once the session
// is gone anyone may.
TEST_F(SerialPort, ControllingTerminalOfTheCallersOwnSession) {
  int status = -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    // After setsid the child has no controlling terminal, and opening the slave without O_NOCTTY
    // makes it one. The tcgetpgrp check confirms this, as the child leads its own process group.
    int ctty = ::open(pty.slave_path().c_str(), O_RDWR);
    if (ctty < 0 || ::tcgetpgrp(ctty) != ::getpid()) ::_exit(2);
    termios mine{};
    int fd = serial_open(&port, 1, &mine);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no controlling terminal; 1: refused";
  // The child has been reaped, so its session no longer holds the terminal and the parent, which
  // was never in that session, can open it.
  int fd = serial_open(&port, 1, &saved);
  EXPECT_GE(fd, 0);
  if (fd >= 0) serial_close(fd, &saved);
}

// Each devpts instance numbers its terminals from 0, and /proc names a
// controlling terminal by its number only: a session in a container or a
// sandbox of its own whose terminal has the same number holds another line.
TEST_F(SerialPort, SameNumberInAnotherPtyInstanceIsAnotherTerminal) {
  const std::string number = pty.slave_path().substr(pty.slave_path().rfind('/') + 1);
  // The lambda runs in the holder's child. Its private mount namespace keeps the new devpts away
  // from this process, and the child stays alive to hold its terminal during the open below.
  qtest::ProcessHold holder([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0 ||
        ::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0 || ::setsid() < 0)
      return false;
    // Terminals of the new instance until one has the fixture's number.
    for (int i = 0; i < 64; ++i) {
      // Masters are left open on purpose: closing one would free its number, and the next round
      // could get it again instead of moving on. 64 rounds reach numbers 0 to 63.
      int m = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) return false;
      std::string slave = ::ptsname(m);
      if (slave.substr(slave.rfind('/') + 1) == number)
        return ::open(slave.c_str(), O_RDWR) >= 0;  // the controlling terminal
    }
    return false;
  });
  // Without a holder the open below would succeed too, but would prove nothing.
  ASSERT_TRUE(holder.holding()) << "no terminal numbered " << number << " in a second instance";
  int fd = serial_open(&port, 1, &saved);
  EXPECT_GE(fd, 0);
  if (fd >= 0) serial_close(fd, &saved);
}

TEST_F(SerialPort, TermSane) {
  int fd = serial_open(&port, 1, &saved);
  ASSERT_GE(fd, 0);
  termios t = pty.settings();
  t.c_iflag |= IGNCR;
  pty.set(t);
  maketermsane(fd);
  termios s = pty.settings();
  EXPECT_FALSE(s.c_iflag & IGNCR);
  EXPECT_EQ(s.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
  tcflag_t local = ECHO | ECHOE | ECHOK | ECHOKE | ECHOCTL | ISIG | ICANON | IEXTEN;
  EXPECT_EQ(s.c_lflag & local, local);
  EXPECT_EQ(s.c_cflag, t.c_cflag) << "format and speed stay";
  // Of the input flags just IGNCR may go; those set by the open stay as they were.
  EXPECT_EQ(s.c_iflag, t.c_iflag & ~static_cast<tcflag_t>(IGNCR));
  serial_close(fd, &saved);
}

TEST(TtyText, Cases) {
  qtest::LowTexts texts;
  // An address without a port gets tcp_port appended, and the result is cut to 31 characters: 26
  // of name plus ":65535" would be 32, so the last digit is lost.
  struct Case {
    int remote_tty;
    const char* device;
    int tcp_port;
    const char* expected;
  } cases[] = {
      {1, "10.0.0.7", 7001, "10.0.0.7:7001"},
      {1, "10.0.0.7:7002", 7001, "10.0.0.7:7002"},
      {0, "10.0.0.7", 7001, "10.0.0.7"},
      {0, "ttyS1", 0, "ttyS1"},
      {1, "a-very-long-peer-name.example.net", 7001, "a-very-long-peer-name.example.n"},
      {1, "peer-name-of-26-characters", 65535, "peer-name-of-26-characters:6553"},
  };
  for (const auto& c : cases) {
    PortConfig port{};
    port.remote_tty = c.remote_tty;
    port.device = texts.text(c.device);
    port.tcp_port = c.tcp_port;
    EXPECT_STREQ(get_tty_text(&port), c.expected) << c.device;
  }
  // Without a device the text is not rewritten, so it is kept between calls and a caller must use
  // it before the next one. The expected value relies on cases[5] being the last entry.
  PortConfig none{};
  EXPECT_STREQ(get_tty_text(&none), cases[5].expected) << "left as the previous call left it";
}

}  // namespace
