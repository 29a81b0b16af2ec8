// What the commands read, looked for first: when it is not there the
// message names its path and the command that makes it (exit 1), so that a
// command never reports success over nothing.
#pragma once

#include <optional>
#include <string>

namespace quorlan::tool::presence {

// nullopt when `root` is a directory, else the message.
std::optional<std::string> missing_tree(const std::string& root);

// nullopt when the file `path` (called `what`, as "port 9") of the tree at
// `root` exists, else the message.
std::optional<std::string> missing_tree_file(const std::string& root, const std::string& path,
                                             const std::string& what);

// nullopt when the plain file `path` exists, else the message.
std::optional<std::string> missing_file(const std::string& path);

// nullopt when the shared database's configuration segment exists.
std::optional<std::string> missing_database();

}  // namespace quorlan::tool::presence
