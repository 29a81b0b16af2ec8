// Stand-in for the syslog front end until it is merged into this branch.
#include "serial/pending_syslog.h"

#include <syslog.h>

#include <cstdarg>

extern "C" void nsyslog(int priority, const char* format, ...) noexcept {
  if (priority == LOG_DEBUG) return;
  std::va_list ap;
  va_start(ap, format);
  openlog("syslog", 0, LOG_USER);
  vsyslog(priority, format, ap);
  va_end(ap);
}
