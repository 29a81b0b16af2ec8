// The hostile neighbour's cases for the notify subsystem (see cases.h).
#include <gtest/gtest.h>

#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {

void trap_destination_as_option() { GTEST_SKIP() << "not built yet"; }

void children_start_clean() { GTEST_SKIP() << "not built yet"; }

}  // namespace threat
