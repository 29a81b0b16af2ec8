// What the commands read, looked at first, so that a command never reports
// success over nothing and never builds from built-in values what it could
// not read. What is not there is "not found" (exit 1), with a message that
// names its path and a command that makes it; what is there but cannot be
// read is an I/O error (exit 2), with the path and the system's reason.
#pragma once

#include <optional>
#include <string>

namespace quorlan::tool::presence {

// Why a command cannot go on: its exit code and its message.
struct Problem {
  int code;
  std::string message;
};

// "quorlan: " + the problem's message on standard error; its exit code.
int refuse(const Problem& problem);

// A configuration tree at `root` that its files can be reached in.
std::optional<Problem> tree(const std::string& root);

// The directory `dir` of the plain file `file`, its files reachable.
std::optional<Problem> directory(const std::string& dir, const std::string& file);

// The tree, and its file `path` (called `what`, as "port 9"), readable.
// `makes_it`: the hint for a missing file, a command and what it does;
// empty: the command that writes a whole factory tree.
std::optional<Problem> tree_file(const std::string& root, const std::string& path,
                                 const std::string& what, const std::string& makes_it = {});

// The plain file `path`, readable.
std::optional<Problem> file(const std::string& path);

// Whether `path` can be read when it is there: a missing file is no
// problem (the caller uses what stands for it), an unreadable one is.
std::optional<Problem> readable_if_there(const std::string& path);

// The shared database, attached in this process as every program of the
// unit attaches it.
std::optional<Problem> attach_database();

// The shared database's configuration segment exists (and may be half
// made); for `shm destroy`, which removes it either way.
std::optional<Problem> database_segment();

// "quorlan conf", with "--root R" for a tree other than the unit's: the
// start of the commands a hint names for that tree.
std::string conf_command(const std::string& root);

// `path` as one shell word: unchanged when it holds only characters no
// shell treats specially, else in single quotes.
std::string shell_word(const std::string& path);

}  // namespace quorlan::tool::presence
