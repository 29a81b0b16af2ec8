// Preparing a port for a login or for direct use by a port program.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/serial.h"
#include "serial/serial_internal.h"
#include "shm/segment.h"

namespace quorlan::serial {
namespace {

constexpr long kSettleMs = 250;
constexpr long kCarrierPollMs = 1000;
constexpr int kCarrierReadings = 2;  // consecutive readings with carrier
constexpr char kOpenError[] = "serial open error";

void set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// In login mode the port becomes standard input, output and error, so that
// the banner and whatever the login program prints reach the line.
int take_standard_descriptors(int fd) {
  if (fd != STDIN_FILENO) {
    if (::dup2(fd, STDIN_FILENO) < 0) return fd;
    ::close(fd);
    fd = STDIN_FILENO;
  }
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  return fd;
}

void print_banner(const PortConnection& conn, const PortConfig& port) {
  std::string_view format = shm::text(&port, port.banner);
  if (port.auth.auth_type == 0 || format.empty()) return;
  char banner[QUORLAN_BANNER_SIZE];
  expand_format(banner, sizeof banner, format.data(), &conn);
  std::printf("%s\n", banner);
  std::fflush(stdout);
}

void fail_open() {
  std::fputs(kOpenError, stdout);
  std::fflush(stdout);
}

}  // namespace
}  // namespace quorlan::serial

using namespace quorlan::serial;

extern "C" {

int getty(PortConnection* conn, int direct, struct termios* saved) noexcept {
  const PortConfig* port = conn ? port_record(conn->port_number) : nullptr;
  if (!port) {
    fail_open();
    return -1;
  }
  disass_ctty();
  if (direct == 0) {
    // What the caller printed belongs where its output went so far.
    std::fflush(stdout);
    std::fflush(stderr);
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
  }
  int fd = serial_open(port, direct, saved);
  if (fd < 0) {
    fail_open();
    return -1;
  }
  if (direct == 0) fd = take_standard_descriptors(fd);
  set_nonblocking(fd, false);
  const int32_t modem = port->modem, port_type = port->port_type;
  if (modem != 0 && quorlan::shm::text(port, port->modem_text).empty())
    wait_dcd_on(fd, port->number);
  if (modem != 0 || port_type == QUORLAN_PORT_TYPE_DIAL_IN) set_clocal(fd, 0);
  crtrans(fd, 0, 0);
  if (direct != 0) set_nonblocking(fd, true);
  pause_ms(kSettleMs);
  // The port's queues (in login mode the port is descriptor 0).
  ::tcflush(fd, TCIOFLUSH);
  if (direct == 0) print_banner(*conn, *port);
  return fd;
}

void disass_ctty(void) noexcept {
  if (::getsid(0) != ::getpid()) {
    if (::setpgid(0, ::getpgid(::getppid())) != 0) ::setsid();
  }
  quorlan::base::unique_fd tty(quorlan::base::open_cloexec(kControllingTty, O_RDWR));
  if (!tty) return;
  ::signal(SIGHUP, SIG_IGN);
  ::ioctl(tty.get(), TIOCNOTTY);
  ::signal(SIGHUP, SIG_DFL);
}

void crtrans(int fd, int in, int out) noexcept {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  if (in)
    t.c_iflag |= IGNCR | ICRNL;
  else
    t.c_iflag &= ~(IGNCR | ICRNL);
  if (out)
    t.c_oflag |= OPOST | ONLCR;
  else
    t.c_oflag &= ~(OPOST | ONLCR);
  apply_now(fd, t);
}

void set_clocal(int fd, int on) noexcept {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  if (on)
    t.c_cflag |= CLOCAL;
  else
    t.c_cflag &= ~CLOCAL;
  apply_now(fd, t);
}

int wait_dcd_on(int fd, int) noexcept {
  raise_dtr(fd);
  // No time limit: a modem line is of no use before its carrier comes.
  for (int seen = 0;;) {
    int lines = 0;
    bool carrier = modem_lines(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR);
    seen = carrier ? seen + 1 : 0;
    if (seen == kCarrierReadings) return 0;
    pause_ms(kCarrierPollMs);
  }
}

}  // extern "C"
