// Modem-line requests and the pauses of line setup.
#include <sys/ioctl.h>

#include <cerrno>
#include <ctime>

#include "base/io.h"
#include "serial/serial_internal.h"

namespace quorlan::serial {
namespace {

// Modem-line requests pass through one function pointer, at first the plain ioctl, so raise_dtr
// and getty's carrier wait both follow a replacement.
int real_modem_lines(int fd, unsigned long request, int* bits) {
  return ::ioctl(fd, request, bits);
}

ModemLinesFn modem_lines_fn = real_modem_lines;

}  // namespace

int modem_lines(int fd, unsigned long request, int* bits) noexcept {
  return modem_lines_fn(fd, request, bits);
}

ModemLinesFn set_modem_lines_fn(ModemLinesFn fn) noexcept {
  ModemLinesFn old = modem_lines_fn;
  modem_lines_fn = fn ? fn : real_modem_lines;
  return old;
}

void raise_dtr(int fd) noexcept {
  int bits = 0;
  // TIOCMSET writes all the lines, so without this reading others, such as RTS, would drop.
  if (modem_lines(fd, TIOCMGET, &bits) != 0) return;
  bits |= TIOCM_DTR;
  modem_lines(fd, TIOCMSET, &bits);
}

void pause_ms(long milliseconds) noexcept {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // Each retry sleeps what the interrupted call left.
  (void)base::retry_eintr([&] { return ::nanosleep(&left, &left); });
}

}  // namespace quorlan::serial
