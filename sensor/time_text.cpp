// The local-time text of a 64-bit time. This file is built with the C
// library's 64-bit time on every target (see CMakeLists.txt), so that a
// 32-bit library shows times past 2038 instead of refusing them.
#include <time.h>

#include "base/text.h"
#include "quorlan/sensor.h"
#include "sensor/log_time.h"

static_assert(sizeof(time_t) == 8, "built with _TIME_BITS=64");

namespace quorlan::logs {

void format_time(char* buf, int64_t time) noexcept {
  if (!buf) return;
  if (time == 0) {
    base::copy_text(buf, QUORLAN_TIME_TEXT_SIZE, "Never");
    return;
  }
  const time_t t = time;
  struct tm local {};
  // strftime answers 0 when the text does not fit (a long AM/PM word in some
  // locale) and leaves the buffer undefined: show nothing rather than that.
  if (!::localtime_r(&t, &local) ||
      ::strftime(buf, QUORLAN_TIME_TEXT_SIZE, "%m-%d-%Y %I:%M:%S %p", &local) == 0)
    buf[0] = '\0';
}

}  // namespace quorlan::logs
