// The hostile neighbour's cases for the serial subsystem (see cases.h).
#include <gtest/gtest.h>

#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {

void device_text_names_another_terminal() { GTEST_SKIP() << "not built yet"; }

}  // namespace threat
