// quorlan conf: read and change settings in .cnf files.
#include <cstdio>
#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "tools/command.h"

namespace quorlan::tool {
namespace {

constexpr const char* kHelp =
    "usage: quorlan conf get FILE KEY\n"
    "       quorlan conf set FILE KEY VALUE\n"
    "       quorlan conf rm FILE KEY\n"
    "       quorlan conf field FILE SEP COLUMN ROW\n"
    "\n"
    "get    prints the value of KEY (exit 1 when the key or file is missing)\n"
    "set    sets KEY to VALUE, creating the file or the line as needed\n"
    "rm     removes every line of KEY (a missing file is not an error)\n"
    "field  prints field COLUMN of counted line ROW of FILE split at the\n"
    "       one-character separator SEP (both from 0; '#' lines not counted)\n";

bool parse_index(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

int run(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  std::string verb = argv[1];
  if (verb == "get" && argc == 4) {
    char value[QUORLAN_CONF_VALUE_MAX];
    if (read_conf(argv[2], argv[3], value) != 0)
      return fail(kNotFound, std::string("no value for '") + argv[3] + "' in " + argv[2]);
    std::printf("%s\n", value);
    return kOk;
  }
  if (verb == "set" && argc == 5) {
    if (std::strchr(argv[4], '\n'))
      return fail(kUsage, "a value cannot hold a line end");
    if (write_conf(argv[2], argv[3], argv[4]) != 0) {
      std::fputs("\n", stdout);
      return fail(kUsage, std::string("cannot write ") + argv[2]);
    }
    return kOk;
  }
  if (verb == "rm" && argc == 4) {
    if (remove_conf(argv[2], argv[3], nullptr) != 0) {
      std::fputs("\n", stdout);
      return fail(kUsage, std::string("cannot write ") + argv[2]);
    }
    return kOk;
  }
  if (verb == "field" && argc == 6) {
    int column = 0, row = 0;
    if (std::strlen(argv[3]) != 1 || !parse_index(argv[4], column) || !parse_index(argv[5], row))
      return fail(kUsage, "SEP is one character, COLUMN and ROW are numbers from 0");
    char field[QUORLAN_FIELD_MAX];
    if (get_file_element(argv[2], field, argv[3][0], column, row) != 0)
      return fail(kNotFound, "no such field");
    std::printf("%s\n", field);
    return kOk;
  }
  std::fputs(kHelp, stderr);
  return kUsage;
}

const Register reg({"conf", "read and change settings in .cnf files", run});

}  // namespace
}  // namespace quorlan::tool
