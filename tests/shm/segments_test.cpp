#include <gtest/gtest.h>

#include "quorlan/shm.h"
#include "tests/support/shm_fixture.h"

TEST(Smoke, CreatesAndAttaches) {
  qtest::ShmDatabase db;
  EXPECT_EQ(shm_init(-1), db.config_id());
  PortConnection c;
  EXPECT_EQ(con_init(2, &c), 2);
  EXPECT_EQ(c.port_number, 2);
}
