// The quorlan program of this build, for the tests that run it.
#pragma once

#include <string>

namespace qtest {

std::string tool_path();

}  // namespace qtest
