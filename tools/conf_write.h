// The changes `quorlan conf` makes through the library's writers. Those
// writers tell a failure on standard output, as the appliance's menus show
// it, and leave the cause in errno; the program says it on standard error
// instead, with the path and the cause.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorlan::tool {

// Runs `change` (a write_conf or remove_conf of `file`) with standard
// output set aside. nullopt when it returned 0, else the message:
// "cannot write FILE: CAUSE".
std::optional<std::string> change_file(const std::string& file, const std::function<int()>& change);

}  // namespace quorlan::tool
