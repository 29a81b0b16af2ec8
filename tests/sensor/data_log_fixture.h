// A shared database for the data log suites: the log area attached, the
// data log empty, the full-log policy set per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tests/support/shm_fixture.h"

namespace sensortest {

class DataLog : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<qtest::ShmDatabase>();
    ASSERT_NE(mylog, nullptr);
    ASSERT_NE(datalog_config, nullptr);
    RemoveAllDataLogFileEntries();
    set_policy(QUORLAN_DATALOG_WRAP);
  }
  void TearDown() override { db_.reset(); }

  static LogArea& area() { return *mylog; }
  static DataLogState& state() { return mylog->data_state; }
  static void set_policy(uint8_t policy) { datalog_config[0] = policy; }

 private:
  std::unique_ptr<qtest::ShmDatabase> db_;
};

}  // namespace sensortest
