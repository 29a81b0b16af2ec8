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

}  // namespace quorlan::sensor
