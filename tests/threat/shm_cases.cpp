// The hostile neighbour's cases for the shm subsystem (see cases.h).
#include <gtest/gtest.h>

#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {

void heap_sizes_flipped_while_allocating() { GTEST_SKIP() << "not built yet"; }

void planted_semaphore_set() { GTEST_SKIP() << "not built yet"; }

void alert_pipe_of_another_user() { GTEST_SKIP() << "not built yet"; }

}  // namespace threat
