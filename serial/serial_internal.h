// What the serial-line files share: the modem-line requests, pauses, texts
// and records reached through 32-bit segment addresses.
#pragma once

#include <cstdint>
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

// A text of the ConfigSegment heap ("" for a null address).
inline std::string_view segment_text(quorlan_addr_t a) noexcept {
  const char* p = static_cast<const char*>(quorlan_ptr(a));
  return p ? std::string_view(p) : std::string_view();
}

// The attached ConfigSegment, or null while this process has none.
const ConfigSegment* config_segment() noexcept;
// The record of port p, or null (no segment, p outside 0..64).
const PortConfig* port_record(int32_t p) noexcept;

// Applies t at once; false when refused.
bool apply_now(int fd, const struct termios& t) noexcept;

}  // namespace quorlan::serial
