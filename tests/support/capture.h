// What a piece of code prints on standard output, for the operations whose
// failures are reported there.
#pragma once

#include <functional>
#include <string>

namespace qtest {

// Runs `fn` with standard output sent to a pipe and returns what it wrote
// (at most a pipe's worth: the messages checked are short).
std::string stdout_of(const std::function<void()>& fn);

}  // namespace qtest
