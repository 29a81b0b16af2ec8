// The four calls that take a time, in terms of a 64-bit time whatever the
// target's time_t: the classic entry points and the _time64 ones both come
// here, so that a 32-bit program built with either width of time_t gets the
// same behaviour.
#pragma once

#include <cstdint>
#include <limits>

#include "quorlan/export.h"

namespace quorlan::logs {

// The log records hold 32-bit times: a time outside their range is stored
// as the nearest second they can hold, never wrapped to the other end.
inline int32_t stored_time(int64_t time) noexcept {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(time < lo ? lo : time > hi ? hi : time);
}

// format_time_for_display's work (buf of QUORLAN_TIME_TEXT_SIZE).
void format_time(char* buf, int64_t time) noexcept;

int publish_event(int64_t time, unsigned char cause, float value, const char* text) noexcept;

int publish_reading(int facility, int64_t time, uint16_t type, float value,
                    unsigned char fahrenheit, const char* text) noexcept;

int add_reading(unsigned char sensor, int64_t time, uint16_t type, float value,
                unsigned char fahrenheit, const char* text) noexcept;

}  // namespace quorlan::logs

// The _time64 entry points (time64.cpp). No public header declares them by
// name, since sensor.h reaches them through asm labels, so their exported
// declarations stand here.
extern "C" {
QUORLAN_API void format_time_for_display_time64(char* buf, int64_t time) noexcept;
QUORLAN_API int AddLogFileEntry_time64(int64_t time, unsigned char cause, float value,
                                       const char* text) noexcept;
QUORLAN_API int AddDataLogFileEntry_time64(unsigned char sensor, int64_t time, uint16_t type,
                                           float value, unsigned char fahrenheit,
                                           const char* text) noexcept;
QUORLAN_API int AddSensorSyslog_time64(unsigned char sensor, int facility, int64_t time,
                                       uint16_t type, float value, unsigned char fahrenheit,
                                       const char* text) noexcept;
}
