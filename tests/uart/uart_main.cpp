// Main of the UART suite. It runs as the only program of a throwaway
// virtual machine (scripts/uart-test), so it needs no namespace sandbox:
// the machine's own /dev, /tmp, /etc and IPC are the test's. Its last line
// is the tally the script reads from the console.
#include <gtest/gtest.h>

#include <cstdio>

namespace uarttest {
void register_database_environment();
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  uarttest::register_database_environment();
  int rc = RUN_ALL_TESTS();
  const auto* unit = testing::UnitTest::GetInstance();
  std::printf("uart-test: %d passed, %d failed\n", unit->successful_test_count(),
              unit->failed_test_count());
  std::fflush(stdout);
  return rc;
}
