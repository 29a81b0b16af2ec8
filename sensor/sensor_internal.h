// What the sensor table, formatting, alert and data log files share: the
// process's registered sensor table and the fixed path of the alert pipe.
#pragma once

#include <cstdint>

#include "quorlan/sensor.h"

namespace quorlan::sensor {

// The alert daemon creates and reads this named pipe.
inline constexpr const char* kAlertPipePath = "/tmp/alerter";

// The sensor table registered in this process with SetSensorList.
struct SensorTableState {
  SensorEntry* list = nullptr;
  int32_t size = 0;
};

SensorTableState& table_state() noexcept;

// Place `index` of the registered table, or null when it is not in
// 0 .. size - 1 (or no table is registered).
SensorEntry* entry_at(int index) noexcept;

// One 4-byte message in one write; a reader gone away (EPIPE) raises no
// SIGPIPE in the caller. True when the message was written.
bool write_alert(int fd, const unsigned char msg[4]) noexcept;

// SendAlert's work: true when the four bytes reached a reader's pipe.
bool send_alert(const unsigned char msg[4]) noexcept;

}  // namespace quorlan::sensor
