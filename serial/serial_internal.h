// What the serial-line files share: the modem-line requests, pauses and
// the port records of the segment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorlan/serial.h"

namespace quorlan::serial {

inline constexpr const char kDevDir[] = "/dev/";
inline constexpr const char kControllingTty[] = "/dev/tty";

// Every modem-line request (TIOCMGET, TIOCMSET) goes through here, so that a
// line without modem lines (a pseudo-terminal) can be given some in tests.
// Returns what ioctl(2) returns.
using ModemLinesFn = int (*)(int fd, unsigned long request, int* bits);
int modem_lines(int fd, unsigned long request, int* bits) noexcept;
// Replaces the function behind modem_lines (null: the real ioctl); returns the
// one it replaces.
ModemLinesFn set_modem_lines_fn(ModemLinesFn fn) noexcept;

// Reads the lines and writes them back with DTR raised; failures ignored.
void raise_dtr(int fd) noexcept;

// Sleeps the whole time even when signals arrive.
void pause_ms(long milliseconds) noexcept;

// The record of port p in the attached segment (shm/segment.h), or null
// (no segment, p outside 0..64).
const PortConfig* port_record(int32_t p) noexcept;

// The path a port's device text names ("/dev/" + text, or the text when
// it starts with "/"), as the kernel will look it up. Empty when the text
// may not be opened: too_long (over QUORLAN_DEVICE_PATH_MAX), or a refusal
// (outside /dev/, "..", the console or a virtual console by name) saying
// why. `device` is a copy the caller owns and is not empty.
struct LinePath {
  std::string path;
  bool too_long = false;
  const char* refusal = nullptr;
};
LinePath line_path(std::string_view device);

// Why descriptor `fd` (opened with O_PATH: opening a device may act on it
// already) is no line the library may configure (not a character device,
// the console or a virtual console, no serial line or pseudo-terminal
// slave, a pseudo-terminal that a process of another session has as its
// controlling terminal), or null when it may be.
const char* refused_line(int fd);

// Whether fd is the slave side of a pseudo-terminal (/dev/pts/*).
bool pseudo_terminal(int fd) noexcept;

// Applies t at once; false when refused.
bool apply_now(int fd, const struct termios& t) noexcept;

}  // namespace quorlan::serial
