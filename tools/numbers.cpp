// The number parsers every command shares: whole numbers and port numbers,
// and the one message for a port number out of range.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "quorlan/shm.h"
#include "tools/command.h"

namespace quorlan::tool {

bool parse_number(const char* text, long limit, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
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

bool parse_port_count(const char* text, int& out) {
  return parse_port_number(text, out) && out >= 1;
}

std::string port_limit_message(const std::string& given) {
  return "port '" + given + "' out of range: ports are numbered 0 (the template) to " +
         std::to_string(QUORLAN_MAX_PORTS) + ", and a board has 1 to " +
         std::to_string(QUORLAN_MAX_PORTS) + " of them";
}

}  // namespace quorlan::tool
