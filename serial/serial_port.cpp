// Opening and configuring a serial line from its port record.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/c_edge.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/log.h"
#include "quorlan/serial.h"
#include "serial/serial_internal.h"
#include "shm/segment.h"

namespace quorlan::serial {
namespace {

// Turns a port record into an open, configured line and later gives the line back. serial_open
// opens the device without waiting, keeps the settings it finds in the caller's saved, and applies
// line_settings for speed, framing and flow control. makeRawOrStty then edits the result to switch
// off character processing. serial_close writes saved back, so the caller must keep it until then.
struct Speed {
  unsigned rate;
  speed_t constant;
};

// Indexed by speed code. Code 19 has no rate: the line keeps its speed.
constexpr Speed kBaudTable[QUORLAN_BAUD_CODES] = {
    {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {0, B0},
};
// The table entry holds B0, which would drop DTR if applied, so line_settings puts the found
// speeds in its place.
constexpr unsigned kNoRateCode = 19;

constexpr int kApplyAttempts = 3;
constexpr long kApplyRetryMs = 2000;
constexpr long kHangupStepMs = 1000;
constexpr int kHangupSteps = 2;
constexpr cc_t kDc1 = 0x11, kDc3 = 0x13;

// Where the device text leads, without opening the device: opening some
// devices acts on them (a watchdog starts counting, the multiplexer makes a
// terminal), so what a name leads to is judged first.
int find_line(const char* path) {
  return quorlan::base::retry_eintr([path] { return ::open(path, O_PATH | O_CLOEXEC); });
}

// Opens the very device that `found` leads to, whatever the name leads to
// by now. The descriptor is the caller's line (getty hands it over as
// standard input), so it stays open across exec.
int open_line(int found) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", found);
  return quorlan::base::retry_eintr(
      [&path] { return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK); });
}

void log_path_error(const std::string& path) { nsyslog(LOG_ERR, "%s: %m", path.c_str()); }

void log_refusal(const std::string& path, const char* why) {
  errno = EACCES;
  nsyslog(LOG_ERR, "%s: %s", path.c_str(), why);
}

// Holds the line at speed 0 (DTR low) for two seconds.
void hang_up(int fd, const termios& found) {
  termios t = found;
  cfsetospeed(&t, B0);
  cfsetispeed(&t, B0);
  for (int i = 0; i < kHangupSteps; ++i) {
    apply_now(fd, t);
    pause_ms(kHangupStepMs);
  }
}

void set_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

termios line_settings(const PortConfig& port, int direct, const termios& found) {
  termios t = found;
  t.c_iflag = IGNBRK | IGNPAR | ICRNL;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL | (direct == 0 ? HUPCL : 0);
  // Each word of the record once: the segment may change under us.
  const int32_t flow = port.flow, stop_bits = port.stop_bits, parity = port.parity;
  const int32_t data_bits = port.data_bits, speed = port.speed;
  if (flow == QUORLAN_FLOW_HARDWARE) {
    t.c_cflag |= CRTSCTS;
  } else if (flow == QUORLAN_FLOW_SOFTWARE) {
    t.c_iflag |= IXON | IXOFF | IXANY;
    t.c_cc[VSTART] = kDc1;
    t.c_cc[VSTOP] = kDc3;
  }
  if (stop_bits == QUORLAN_STOP_BITS_2)
    t.c_cflag |= CSTOPB;
  else
    t.c_cflag &= ~CSTOPB;
  if (parity == QUORLAN_PARITY_ODD) {
    t.c_cflag |= PARENB | PARODD;
  } else if (parity == QUORLAN_PARITY_EVEN) {
    t.c_cflag |= PARENB;
    t.c_cflag &= ~PARODD;
  } else {
    t.c_cflag &= ~PARENB;
  }
  t.c_cflag &= ~CSIZE;
  switch (data_bits) {
    case QUORLAN_DATA_BITS_5: t.c_cflag |= CS5; break;
    case QUORLAN_DATA_BITS_6: t.c_cflag |= CS6; break;
    case QUORLAN_DATA_BITS_7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }

  unsigned code = get_baud_table_index(static_cast<unsigned>(speed));
  speed_t in = kBaudTable[code].constant, out = in;
  if (code == kNoRateCode) {
    in = cfgetispeed(&found);
    out = cfgetospeed(&found);
  }
  cfsetospeed(&t, out);
  cfsetispeed(&t, in);
  return t;
}

// What of the speed and character format asked the line does not run
// with, or null. POSIX lets tcsetattr succeed when only some of the changes
// were made, and a driver may keep its old speed without an error (the 8250
// with a rate above its clock's). A pseudo-terminal has no character size
// or parity of its own (it forces 8 bits without parity, whatever is
// asked), so only the rest is compared there.
const char* not_taken(int fd, const termios& asked, bool pty) {
  termios got{};
  if (::tcgetattr(fd, &got) != 0) return "settings unreadable";
  if (cfgetospeed(&got) != cfgetospeed(&asked) || cfgetispeed(&got) != cfgetispeed(&asked))
    return "speed not taken";
  tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB;
  if (pty) format &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  if ((got.c_cflag ^ asked.c_cflag) & format) return "character format not taken";
  return nullptr;
}

// Applies t and reads it back, at most three attempts two seconds apart:
// ok once the line runs with t; else why not, for the log (a text, or the
// error of a driver that refused the settings outright).
struct Applied {
  bool ok = false;
  const char* why = nullptr;
  int error = 0;
};

Applied configure(int fd, const termios& t, bool pty) {
  for (int attempt = 1;; ++attempt) {
    Applied a;
    if (!apply_now(fd, t))
      a.error = errno;
    else if (!(a.why = not_taken(fd, t, pty)))
      a.ok = true;
    if (a.ok || attempt == kApplyAttempts) return a;
    pause_ms(kApplyRetryMs);
  }
}

}  // namespace

bool apply_now(int fd, const termios& t) noexcept {
  return base::retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &t); }) == 0;
}

}  // namespace quorlan::serial

using namespace quorlan::serial;

extern "C" {

unsigned get_baud_table_index(unsigned code) noexcept {
  return code < QUORLAN_BAUD_CODES ? code : QUORLAN_BAUD_DEFAULT_CODE;
}

unsigned get_baud_table_speed(unsigned code) noexcept {
  // Code 0 gives the default rate here, while get_baud_table_index passes it through as 0. Code 19
  // gives 0.
  if (code == 0 || code >= QUORLAN_BAUD_CODES) return kBaudTable[QUORLAN_BAUD_DEFAULT_CODE].rate;
  return kBaudTable[code].rate;
}

int serial_open(const PortConfig* port, int direct, struct termios* saved) noexcept {
  if (!port || !saved) return -1;
  return quorlan::base::c_edge(-1, [&] {
    // One copy of the text, which others may change meanwhile; only the
    // copy is checked and used.
    std::string device(quorlan::shm::text(port, port->device));
    if (device.empty()) return -1;
    LinePath line = line_path(device);
    if (line.too_long) {
      // Refused rather than cut: a cut name could open another device.
      errno = ENAMETOOLONG;
      log_path_error(device);
      return -1;
    }
    if (line.refusal) {
      log_refusal(device, line.refusal);
      return -1;
    }
    const std::string& path = line.path;
    quorlan::base::unique_fd found(find_line(path.c_str()));
    if (!found) {
      log_path_error(path);
      return -1;
    }
    // What the name leads to, not the name, decides (a link below /dev/ may
    // lead anywhere), and before the device is opened.
    if (const char* why = refused_line(found.get())) {
      log_refusal(path, why);
      return -1;
    }
    quorlan::base::unique_fd fd(open_line(found.get()));
    found.reset();
    if (!fd) {
      log_path_error(path);
      return -1;
    }
    // Without the settings found there is nothing to restore on close, and
    // nothing to configure either: the device is not a terminal.
    if (::tcgetattr(fd.get(), saved) != 0) {
      log_path_error(path);
      return -1;
    }
    if (direct == 0) {
      hang_up(fd.get(), *saved);
      set_blocking(fd.get());
    }
    raise_dtr(fd.get());
    Applied applied =
        configure(fd.get(), line_settings(*port, direct, *saved), pseudo_terminal(fd.get()));
    if (!applied.ok) {
      // Neither left hung up nor half configured: the line goes back to
      // what it was.
      apply_now(fd.get(), *saved);
      if (applied.why) {
        nsyslog(LOG_ERR, "%s: %s", path.c_str(), applied.why);
      } else {
        errno = applied.error;
        log_path_error(path);
      }
      return -1;
    }
    ::tcflush(fd.get(), TCIOFLUSH);
    makeRawOrStty(fd.get(), port);
    return fd.release();
  });
}

void makeRawOrStty(int fd, const PortConfig* port) noexcept {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  // IXON, IXOFF and IXANY aren't cleared, so software flow control chosen by line_settings stays
  // on.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_iflag |= IGNBRK;  // a break never raises a signal
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // HUPCL is added here but not removed: login mode has it already, and direct mode gets it when
  // both fields are 0.
  if (port && port->no_hangup_a == 0 && port->no_hangup_b == 0) t.c_cflag |= HUPCL;
  apply_now(fd, t);
}

void serial_close(int fd, const struct termios* saved) noexcept {
  if (saved) quorlan::base::retry_eintr([&] { return ::tcsetattr(fd, TCSADRAIN, saved); });
  ::close(fd);
}

// Starts from the current settings, so speed, framing and flow control stay as they are.
void maketermsane(int fd) noexcept {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  t.c_iflag &= ~IGNCR;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ECHOK | ECHOKE | ECHOCTL | ISIG | ICANON | IEXTEN;
  apply_now(fd, t);
}

const char* get_tty_text(const PortConfig* port) noexcept {
  // One buffer serves all calls: the next call may overwrite the text, and a null port or empty
  // device returns what the last one left, at first an empty string.
  static char text[QUORLAN_TTY_TEXT_SIZE];
  if (!port) return text;
  std::string_view device = quorlan::shm::text(port, port->device);
  if (device.empty()) return text;
  // A remote device "hosta" with tcp_port 7001 gives "hosta:7001"; a name that already has a colon
  // is left alone.
  if (port->remote_tty != 0 && device.find(':') == std::string_view::npos)
    std::snprintf(text, sizeof text, "%.*s:%d", static_cast<int>(device.size()), device.data(),
                  port->tcp_port);
  else
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(device.size()), device.data());
  return text;
}

}  // extern "C"
