// Debug traces on the system console and in the trace file of the serial
// helpers, independent of the system log.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/log.h"

namespace {

constexpr const char* kConsolePath = "/dev/console";
constexpr const char* kTracePath = "/root/serhdebug.log";
constexpr size_t kBufferSize = QUORLAN_DEBUG_TEXT_MAX + 1;

// Per-process state of the debug output. Both descriptors stay open between
// messages; the console is released when its class is switched off.
struct DebugState {
  int mask = 0;
  quorlan::base::unique_fd console;
  quorlan::base::unique_fd trace;
};

DebugState g_debug;

// Formats into the fixed buffer and writes what fits (at most 1023
// characters) in one go.
void write_formatted(int fd, const char* format, va_list ap) {
  if (!format) return;
  char buf[kBufferSize];
  int n = ::vsnprintf(buf, sizeof buf, format, ap);
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  (void)quorlan::base::write_all(fd, buf, len);
}

bool enabled(int debug_class) { return debug_class < 0 || (debug_class & g_debug.mask) != 0; }

}  // namespace

extern "C" {

int set_xprintf(int mask) noexcept {
  int old = g_debug.mask;
  g_debug.mask = mask;
  return old;
}

void xprintf(int debug_class, const char* format, ...) noexcept {
  if (!enabled(debug_class)) {
    g_debug.console.reset();
    return;
  }
  if (!g_debug.console) {
    // O_NOCTTY: a trace must never make the console the controlling
    // terminal of a session leader that has none.
    g_debug.console.reset(quorlan::base::open_cloexec(kConsolePath, O_WRONLY | O_NOCTTY));
    if (!g_debug.console) return;
  }
  va_list ap;
  va_start(ap, format);
  write_formatted(g_debug.console.get(), format, ap);
  va_end(ap);
}

void serhxprintf(const char* format, ...) noexcept {
  if (!g_debug.trace) {
    // Mode 0: once created, only the superuser can open the file again.
    g_debug.trace.reset(
        quorlan::base::open_cloexec(kTracePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0));
    if (!g_debug.trace) return;
  }
  va_list ap;
  va_start(ap, format);
  write_formatted(g_debug.trace.get(), format, ap);
  va_end(ap);
}

}  // extern "C"
