// `quorlan conf show` and `quorlan conf defaults`.
#pragma once

#include <string>

#include "tools/conf_schema.h"

namespace quorlan::tool::conf_tree {

// Prints every setting of the target's file: label, value (with the option
// text of list settings), default and key path. Secrets show as "(set)".
int show(const conf_schema::Target& target);

// mkdir -p; false with errno set on failure.
bool make_dirs(const std::string& path);

// Writes the factory-default system, network and port files (ports 0 to
// `ports`; -1: the board's port count) below `root`, refusing to replace a
// file that exists.
int write_defaults(const std::string& root, int ports);

}  // namespace quorlan::tool::conf_tree
