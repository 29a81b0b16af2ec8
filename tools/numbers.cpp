// The argument parsers every command shares: whole numbers, port numbers
// (with the one message for a port number refused) and configuration
// roots.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "quorlan/conf.h"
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
  const bool number = !given.empty() && given.find_first_not_of("0123456789") == std::string::npos;
  return "port '" + given + (number ? "' out of range" : "' is not a number") +
         ": ports are numbered 0 (the template) to " + std::to_string(QUORLAN_MAX_PORTS) +
         ", and a board has 1 to " + std::to_string(QUORLAN_MAX_PORTS) + " of them";
}

bool parse_root(const std::string& text, std::string& out, std::string& error) {
  std::string root = text;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || root == "/") {
    error = "the configuration root '" + text +
            "' names no directory of its own (the tree's files would be /system, /network and "
            "/ports): give the tree's directory (the unit's own is " QUORLAN_CNF_ROOT ")";
    return false;
  }
  out = root;
  return true;
}

}  // namespace quorlan::tool
