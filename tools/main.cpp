// quorlan: the library's command-line program for the people who build and
// run an appliance.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/command.h"

namespace quorlan::tool {

std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "quorlan: %s\n", text.c_str());
  return code;
}

bool parse_number(const char* text, int limit, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || errno || v < 0 || v > limit) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace quorlan::tool

namespace {

void usage(FILE* out) {
  using namespace quorlan::tool;
  auto all = commands();
  std::sort(all.begin(), all.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  std::fprintf(out, "usage: quorlan COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : all) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'quorlan COMMAND --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorlan::tool;
  if (argc < 2) {
    usage(stderr);
    return kUsage;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    usage(stdout);
    return kOk;
  }
  for (const auto& c : commands())
    if (!std::strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
  fail(kUsage, std::string("unknown command '") + argv[1] + "'");
  usage(stderr);
  return kUsage;
}
