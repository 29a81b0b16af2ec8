// A registered sensor table of seven zeroed places for the sensor suites.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "quorlan/sensor.h"

namespace sensortest {

class SensorTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(table.data(), 0, sizeof(SensorEntry) * table.size());
    SetSensorList(static_cast<int>(table.size()), table.data());
  }
  void TearDown() override { SetSensorList(0, nullptr); }

  SensorEntry& set(int index, uint16_t type, uint8_t present = 1) {
    table[index].type = type;
    table[index].present = present;
    return table[index];
  }

  std::array<SensorEntry, 7> table{};
};

}  // namespace sensortest
