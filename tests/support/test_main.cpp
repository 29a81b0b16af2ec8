// Test main of every suite: enter the sandbox first, while this is the only
// thread, then run the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "testbed/sandbox.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], "--gtest_list_tests", 18)) listing = true;
  // Listing the tests (at build time) touches nothing.
  if (!listing) qtest::enter_sandbox(QUORLAN_TEST_STAGE);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
