// quorlan: the library's command-line program for the people who build and
// run an appliance.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/command.h"

namespace quorlan::tool {

// The list is built on the first call, so code that runs before main can already add to it,
// whatever the order of initialization. It is returned by reference so that all callers share one
// list.
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

// Each line of the usage text is printed on its own: "a\nb" gives "usage: a", then "b" indented by
// seven spaces to line up. Both usage and details must be non-null; empty details print nothing.
int print_help(const Command& command, FILE* out, int code) {
  const char* lead = "usage: ";
  for (const char* line = command.usage; *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
    std::fprintf(out, "%s%.*s\n", lead, static_cast<int>(n), line);
    lead = "       ";
    // Steps over the newline if there was one; otherwise it lands on the ending null and the loop
    // stops.
    line += n + (end ? 1 : 0);
  }
  if (*command.details) std::fprintf(out, "\n%s", command.details);
  return code;
}

}  // namespace quorlan::tool

namespace {

using namespace quorlan::tool;

// Sorts a copy, leaving the shared list and pointers returned by find untouched.
std::vector<Command> sorted_commands() {
  auto all = commands();
  std::sort(all.begin(), all.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return all;
}

int usage(FILE* out, int code) {
  std::fprintf(out,
               "usage: quorlan COMMAND [ARGS...]\n"
               "       quorlan help [COMMAND]\n"
               "       quorlan --version\n\ncommands:\n");
  for (const auto& c : sorted_commands()) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'quorlan help COMMAND' describes a command.\n"
               "Exit status: 0 done; 1 not found (what was named is not there, or what was\n"
               "checked is not so); 2 usage or I/O error.\n");
  return code;
}

// The pointer leads into the shared list, so it holds only while no command is added.
const Command* find(const char* name) {
  for (const auto& c : commands())
    if (!std::strcmp(c.name, name)) return &c;
  return nullptr;
}

int help(int argc, char** argv) {
  if (argc == 2) return usage(stdout, kOk);
  if (argc != 3) return usage(stderr, kUsage);
  if (!std::strcmp(argv[2], "help")) return usage(stdout, kOk);
  if (const Command* c = find(argv[2])) return print_help(*c, stdout, kOk);
  fail(kUsage, std::string("unknown command '") + argv[2] + "'");
  return usage(stderr, kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr, kUsage);
  const std::string first = argv[1];
  // These words are tested before the list, so a command with such a name could not be reached.
  if (first == "help" || first == "--help" || first == "-h") return help(argc, argv);
  if (first == "--version") {
    if (argc != 2) return usage(stderr, kUsage);
    std::printf("quorlan %s\n", QUORLAN_TOOL_VERSION);
    return kOk;
  }
  if (const Command* c = find(argv[1])) {
    // Handled here only when --help is the sole argument; otherwise the command receives it.
    if (argc == 3 && !std::strcmp(argv[2], "--help")) return print_help(*c, stdout, kOk);
    // Shifted by one, so the command finds its own name in argv[0]: "quorlan conf set" arrives
    // with argc 2.
    return c->run(argc - 1, argv + 1);
  }
  fail(kUsage, "unknown command '" + first + "'");
  return usage(stderr, kUsage);
}
