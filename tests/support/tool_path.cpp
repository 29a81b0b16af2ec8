/*
 * Returns the program path fixed at compile time by QUORLAN_TOOL_PATH.
 */
#include "tests/support/tool_path.h"

namespace qtest {

std::string tool_path() { return QUORLAN_TOOL_PATH; }

}  // namespace qtest
