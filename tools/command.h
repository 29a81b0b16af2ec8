// The quorlan program's subcommands register themselves here, one file
// each (cmd_*.cpp), so adding a command touches no other file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorlan::tool {

// argv[0] is the subcommand's own name. Exit codes: 0 found/done,
// 1 not found, 2 usage or I/O error.
using Handler = std::function<int(int argc, char** argv)>;

struct Command {
  const char* name;
  const char* summary;  // one line for `quorlan --help`
  Handler run;
};

std::vector<Command>& commands();

struct Register {
  explicit Register(Command c) { commands().push_back(std::move(c)); }
};

enum Exit { kOk = 0, kNotFound = 1, kUsage = 2 };

// "quorlan: " + text on standard error; returns `code`.
int fail(int code, const std::string& text);

// A whole decimal number from 0 to `limit` (inclusive), or false.
bool parse_number(const char* text, int limit, int& out);

}  // namespace quorlan::tool
