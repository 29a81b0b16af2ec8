// The three texts that show a stored event: its time, its cause, its value.
#include <stdio.h>
#include <time.h>

#include <iterator>
#include <string_view>

#include "base/text.h"
#include "quorlan/sensor.h"
#include "sensor/log_time.h"

namespace {

// The position in this list is the cause code, so code 2 reads "Alarm". A text inserted in the
// middle would rename every code after it; new causes go at the end.
constexpr std::string_view kCauses[] = {
    "Login",
    "Logout",
    "Alarm",
    "Return between thresholds",
    "Alarm Acknowledged",
    "Alarm Dismissed",
    "Start-up",
    "Send e-mail failed",
    "Power Outlet changed",
    "Sensor Not Responding",
    "Power Failure",
    "Power OK",
    "Shutdown",
    "Reboot",
    "Send SMS failed",
    "Tamper Alarm",
    "Tamper Normal",
    "Battery Notification",
    "Debug Message",
};
constexpr std::string_view kUnknownCause = "Unknown";

// The comparison is >= because the terminator needs a byte too: "Return between thresholds" has 25
// characters and just fits 26.
constexpr bool fits_cause_buffer() {
  for (auto text : kCauses)
    if (text.size() >= QUORLAN_CAUSE_TEXT_SIZE) return false;
  return true;
}
static_assert(fits_cause_buffer(), "every cause text fits the caller's 26 bytes");

// 0.25, 0.5 and 0.75 have exact binary forms, so equality is reliable here; a value that is none
// of the three shows as a single space.
std::string_view outlet_state(float value) {
  // Exact single-precision comparisons: the writer stores these constants.
  if (value == 0.25f) return "Off";
  if (value == 0.75f) return "On";
  if (value == 0.5f) return "Rebooted";
  return " ";
}

}  // namespace

extern "C" {

void GetLogFileCause(char* buf, unsigned int cause) noexcept {
  if (!buf) return;
  // The codes run from 0 to 18. The parameter is unsigned, so a negative number passed by a caller
  // turns into a huge one and also ends at "Unknown".
  std::string_view text = cause < std::size(kCauses) ? kCauses[cause] : kUnknownCause;
  quorlan::base::copy_text(buf, QUORLAN_CAUSE_TEXT_SIZE, text);
}

void GetLogFileValue(char* buf, int cause, float value) noexcept {
  if (!buf) return;
  switch (cause) {
    case QUORLAN_CAUSE_POWER_OUTLET_CHANGED:
      quorlan::base::copy_text(buf, QUORLAN_VALUE_TEXT_SIZE, outlet_state(value));
      return;
    case QUORLAN_CAUSE_ALARM:
      // The widest float takes 45 characters with four decimals.
      ::snprintf(buf, QUORLAN_VALUE_TEXT_SIZE, "%.4f", static_cast<double>(value));
      return;
    case QUORLAN_CAUSE_TAMPER_ALARM:
    case QUORLAN_CAUSE_TAMPER_NORMAL:
      // Just the exact value 1 reads "Closed"; everything else, NaN included, reads "Open".
      quorlan::base::copy_text(buf, QUORLAN_VALUE_TEXT_SIZE, value == 1.0f ? "Closed" : "Open");
      return;
    default: quorlan::base::copy_text(buf, QUORLAN_VALUE_TEXT_SIZE, "--");
  }
}

void format_time_for_display(char* buf, time_t time) noexcept {
  quorlan::logs::format_time(buf, time);
}

}  // extern "C"
