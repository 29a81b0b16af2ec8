// Test main of every suite: enter the sandbox first, while this is the only
// thread, then run the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testbed/sandbox.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], "--gtest_list_tests", 18)) listing = true;
  // Listing the tests (at build time) touches nothing.
  // The suite never passes by skipping: without the sandbox nothing runs.
  std::string error;
  if (!listing && !quorlan::testbed::enter_sandbox(QUORLAN_TEST_STAGE, error)) {
    std::fprintf(stderr, "\nquorlan test sandbox: %s\nNothing was run.\n", error.c_str());
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
