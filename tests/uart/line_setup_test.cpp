// serial_open and serial_close on the 8250 driver: the speeds and character
// formats the driver keeps, the speed it refuses (a failed open), the
// restoring close, and
// data across the cable between ttyS1 and ttyS2.
#include <gtest/gtest.h>

#include <syslog.h>
#include <termios.h>

#include <ostream>
#include <string>

#include "quorlan/notify.h"
#include "quorlan/serial.h"
#include "testbed/syslog_receiver.h"
#include "tests/uart/uart_line.h"

namespace {

using namespace uarttest;

struct Format {
  const char* name;
  int speed_code, data_bits, parity, stop_bits, flow;
  speed_t speed;
  tcflag_t size;
  tcflag_t cflags;  // of PARENB | PARODD | CSTOPB | CRTSCTS
};

// Failures name the case, not its bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

const Format kFormats[] = {
    {"9600_8N1", 13, 3, 0, 0, 0, B9600, CS8, 0},
    {"115200_8N1_rtscts", 17, 3, 0, 0, 1, B115200, CS8, CRTSCTS},
    {"19200_7E1", 14, 2, 2, 0, 0, B19200, CS7, PARENB},
    {"1200_7O2", 9, 2, 1, 1, 0, B1200, CS7, PARENB | PARODD | CSTOPB},
    {"50_5N2", 1, 0, 0, 1, 0, B50, CS5, CSTOPB},
    {"57600_6E1_xonxoff", 16, 1, 2, 0, 2, B57600, CS6, PARENB},
};

PortConfig& port_with(int n, const Format& f) {
  PortConfig& p = plain_port(n);
  p.speed = f.speed_code;
  p.data_bits = f.data_bits;
  p.parity = f.parity;
  p.stop_bits = f.stop_bits;
  p.flow = f.flow;
  return p;
}

constexpr tcflag_t kFraming = PARENB | PARODD | CSTOPB | CRTSCTS;

class SerialOpenOnUart : public ::testing::TestWithParam<Format> {};

// What the driver keeps after serial_open, read on a second descriptor.
TEST_P(SerialOpenOnUart, TheDriverKeepsSpeedAndFormat) {
  const Format& f = GetParam();
  Watcher w(kCableA);
  termios saved{};
  int fd = serial_open(&port_with(kCableA, f), 1, &saved);
  ASSERT_GE(fd, 0);
  termios t = w.settings();
  EXPECT_EQ(cfgetospeed(&t), f.speed);
  EXPECT_EQ(cfgetispeed(&t), f.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, f.size);
  EXPECT_EQ(t.c_cflag & kFraming, f.cflags);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "raw mode";
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(!!(t.c_iflag & IXON), f.flow == 2);
  EXPECT_TRUE(w.lines() & TIOCM_DTR) << "DTR raised";
  serial_close(fd, &saved);
}

INSTANTIATE_TEST_SUITE_P(Formats, SerialOpenOnUart, ::testing::ValuesIn(kFormats), CaseName());

// The 16550's clock gives at most 115200 bit/s, and the driver refuses a
// faster rate without an error, keeping the old speed. serial_open reads
// the line back: three attempts two seconds apart, then -1 with a log line,
// and the line as it was found.
TEST(SerialOpenOnUart, SpeedTheDriverRefusesFailsTheOpen) {
  quorlan::testbed::SyslogReceiver log;
  nsyslog(LOG_ERR, "warm-up");
  ASSERT_TRUE(log.wait_for(1));
  log.clear();
  Watcher w(kCableA);
  termios before = w.settings();
  cfsetspeed(&before, B38400);
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB;
  w.set(before);
  before = w.settings();
  termios saved{};
  PortConfig& p = plain_port(kCableA);
  p.speed = 18;  // 230400
  auto start = Clock::now();
  int fd = serial_open(&p, 1, &saved);
  double took = seconds_since(start);
  EXPECT_EQ(fd, -1) << "a line that still runs at its old speed is no success";
  if (fd >= 0) serial_close(fd, &saved);
  EXPECT_GE(took, 4.0) << "three attempts, two seconds apart";
  termios t = w.settings();
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(t.c_cflag, before.c_cflag) << "the line is back as it was found";
  EXPECT_EQ(t.c_iflag, before.c_iflag);
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_NE(log.lines().back().text.find("/dev/ttyS1: speed not taken"), std::string::npos)
      << log.lines().back().text;
}

// Speed code 0 asks for the zero speed (the line dropped), which the driver
// keeps: reading it back is no failure.
TEST(SerialOpenOnUart, SpeedZeroIsTaken) {
  Watcher w(kCableA);
  termios saved{};
  PortConfig& p = plain_port(kCableA);
  p.speed = 0;
  int fd = serial_open(&p, 1, &saved);
  ASSERT_GE(fd, 0);
  termios t = w.settings();
  EXPECT_EQ(cfgetospeed(&t), B0);
  EXPECT_FALSE(w.lines() & TIOCM_DTR) << "the zero speed drops DTR";
  serial_close(fd, &saved);
}

TEST(SerialCloseOnUart, PutsTheSavedSettingsBack) {
  Watcher w(kCableA);
  termios before = w.settings();
  cfsetspeed(&before, B2400);
  before.c_cflag = (before.c_cflag & ~(CSIZE | PARODD)) | CS7 | PARENB | CSTOPB | CLOCAL;
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL;
  w.set(before);
  before = w.settings();

  termios saved{};
  int fd = serial_open(&plain_port(kCableA), 1, &saved);
  ASSERT_GE(fd, 0);
  termios during = w.settings();
  EXPECT_EQ(cfgetospeed(&during), B9600);
  serial_close(fd, &saved);
  termios after = w.settings();
  EXPECT_EQ(cfgetospeed(&after), B2400);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// Both ends set up alike by serial_open; every character the format can
// carry goes each way and arrives unchanged and in order. (The emulated
// line moves data at its own pace, whatever the rate.)
class CableOnUart : public ::testing::TestWithParam<Format> {};

TEST_P(CableOnUart, DataArrivesBothWays) {
  const Format& f = GetParam();
  termios saved_a{}, saved_b{};
  int a = serial_open(&port_with(kCableA, f), 1, &saved_a);
  int b = serial_open(&port_with(kCableB, f), 1, &saved_b);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int fd : {a, b}) {
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), f.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | kFraming), f.size | f.cflags);
  }
  // Software flow control keeps DC1 and DC3 to itself.
  const int bits = f.size == CS5 ? 5 : f.size == CS6 ? 6 : f.size == CS7 ? 7 : 8;
  std::string data;
  for (int round = 0; round < 4; ++round)
    for (int c = 0; c < (1 << bits); ++c)
      if (f.flow != 2 || (c != 0x11 && c != 0x13)) data.push_back(static_cast<char>(c));
  write_all(a, data);
  EXPECT_EQ(read_for(b, std::chrono::seconds(20), data.size()), data) << "ttyS1 to ttyS2";
  write_all(b, data);
  EXPECT_EQ(read_for(a, std::chrono::seconds(20), data.size()), data) << "ttyS2 to ttyS1";
  serial_close(a, &saved_a);
  serial_close(b, &saved_b);
}

INSTANTIATE_TEST_SUITE_P(Formats, CableOnUart, ::testing::ValuesIn(kFormats), CaseName());

}  // namespace
