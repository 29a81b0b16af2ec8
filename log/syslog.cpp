// The library's one way into the system log: a tag and default facility of
// its own, reapplied before every message.
#include <stdarg.h>
#include <syslog.h>

#include "quorlan/log.h"

namespace {

constexpr const char* kDefaultTag = "syslog";

// Per-process state of the front end. The tag is the caller's pointer, not
// a copy: the system logger keeps the pointer too.
struct SyslogState {
  const char* tag = kDefaultTag;
  int facility = LOG_USER;
  int options = 0;  // recorded only: the logger is always opened without options
};

SyslogState g_syslog;

bool valid_facility(int facility) { return facility != 0 && (facility & ~LOG_FACMASK) == 0; }

// openlog is cheap (it only records its arguments unless LOG_NDELAY is
// given), so reopening before each message costs nothing noticeable.
void open_with(int facility) { ::openlog(g_syslog.tag, 0, facility); }

}  // namespace

extern "C" {

void nopenlog(const char* ident, int options, int facility) noexcept {
  if (ident) g_syslog.tag = ident;
  g_syslog.options = options;
  if (valid_facility(facility)) g_syslog.facility = facility;
  open_with(g_syslog.facility);
}

void nsyslog(int priority, const char* format, ...) noexcept {
  // Only the bare debug level is filtered; debug under a facility passes.
  if (priority == LOG_DEBUG || !format) return;
  open_with(g_syslog.facility);
  va_list ap;
  va_start(ap, format);
  ::vsyslog(priority, format, ap);
  va_end(ap);
}

void nportsyslog(int priority, int facility, const char* format, ...) noexcept {
  if (!format) return;
  open_with(facility);
  va_list ap;
  va_start(ap, format);
  ::vsyslog(priority, format, ap);
  va_end(ap);
}

void closelog_intern(int reset) noexcept {
  ::closelog();
  if (reset) g_syslog = SyslogState{};
}

void ncloselog(void) noexcept { closelog_intern(1); }

}  // extern "C"
