// What every subcommand shares (tools/command.h): the command list, the
// program's messages, help texts and the number and port parsers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorlan/shm.h"
#include "tools/command.h"

namespace quorlan::tool {

// Holds the subcommand list and the helpers the subcommands share for messages, help and argument
// parsing. The list is a function-local static built on the first call, so Register objects in
// other source files can add to it during static initialisation in whatever order those files
// come.
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "quorlan: %s\n", text.c_str());
  return code;
}

int print_help(const Command& command, FILE* out, int code) {
  const char* lead = "usage: ";
  // Prints one synopsis line per round; the first gets "usage: " and later ones seven blanks, so
  // they line up.
  for (const char* line = command.usage; *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
    std::fprintf(out, "%s%.*s\n", lead, static_cast<int>(n), line);
    lead = "       ";
    line += n + (end ? 1 : 0);
  }
  if (*command.details) std::fprintf(out, "\n%s", command.details);
  return code;
}

bool parse_number(const char* text, long limit, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // strtol alone would take "+5", " 5" and the front of "12x"; errno catches values too large for
  // long.
  if (!*text || *end || errno || v < 0 || v > limit || *text == '+' || *text == ' ') return false;
  out = v;
  return true;
}

bool parse_port_number(const char* text, int& out) {
  long v = 0;
  if (!parse_number(text, QUORLAN_MAX_PORTS, v)) return false;
  out = static_cast<int>(v);
  return true;
}

// "0" is stored in out before the lower bound refuses it, so out counts only after true.
bool parse_port_count(const char* text, int& out) { return parse_port_number(text, out) && out >= 1; }

std::string port_limit_message(const std::string& given) {
  return "port '" + given + "' out of range: ports are numbered 0 (the template) to " +
         std::to_string(QUORLAN_MAX_PORTS) + ", and a board has 1 to " +
         std::to_string(QUORLAN_MAX_PORTS) + " of them";
}

}  // namespace quorlan::tool
