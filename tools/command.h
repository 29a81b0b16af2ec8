// The quorlan program's subcommands register themselves here, one file
// each (cmd_*.cpp), so adding a command touches no other file. The same
// table gives `quorlan help`, each command's --help and the manual page
// (a test keeps man/quorlan.1 and the README's table in step with it).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlan::tool {

// argv[0] is the subcommand's own name.
using Handler = std::function<int(int argc, char** argv)>;

struct Command {
  const char* name;
  const char* summary;  // one line for `quorlan help`
  const char* usage;    // synopsis lines without "usage: ", one per form
  const char* details;  // what follows them in `quorlan help NAME`
  Handler run;
};

std::vector<Command>& commands();

struct Register {
  explicit Register(Command c) { commands().push_back(std::move(c)); }
};

// One meaning per exit code, in every command: 0 done (or found);
// 1 not found: what was named is not there (tree, file, key, database,
// event), or what was checked is not so (a heap invariant, a demonstration
// check); 2 usage or I/O error.
enum Exit { kOk = 0, kNotFound = 1, kUsage = 2 };

// "quorlan: " + text on standard error; returns `code`.
int fail(int code, const std::string& text);

// The command's usage and details on `out` (its --help); returns `code`.
int print_help(const Command& command, FILE* out, int code);

// A whole decimal number from 0 to `limit` (inclusive), or false.
bool parse_number(const char* text, long limit, long& out);

// Ports, the same for every command: files and records are numbered 0 to
// QUORLAN_MAX_PORTS (0 is the template), a board has 1 to QUORLAN_MAX_PORTS.
bool parse_port_number(const char* text, int& out);
bool parse_port_count(const char* text, int& out);
// What either parser refused, in one message: not a number, or out of
// range.
std::string port_limit_message(const std::string& given);

// A configuration root from the command line, without its trailing
// slashes. False, with the reason in `error`, for one that names no
// directory: "" and "/" would put the tree's files at /system, /network
// and /ports of the machine.
bool parse_root(const std::string& text, std::string& out, std::string& error);

}  // namespace quorlan::tool
