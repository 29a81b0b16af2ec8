// The quorlan program of this build, for the tests that run it. Apart from
// util.cpp, which the program itself links (through quorlan_peers).
#include "tests/support/util.h"

namespace qtest {

std::string tool_path() { return QUORLAN_TOOL_PATH; }

}  // namespace qtest
