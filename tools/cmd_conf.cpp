// quorlan conf: read and change settings in .cnf files, by file path and
// key, or through the schema by label, key path and option text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "tools/command.h"
#include "tools/conf_schema.h"
#include "tools/conf_tree.h"

namespace quorlan::tool {
namespace {

constexpr const char* kHelp =
    "usage: quorlan conf [--root DIR] show WHERE\n"
    "       quorlan conf [--root DIR] set WHERE SETTING VALUE\n"
    "       quorlan conf defaults DIR [--ports N]\n"
    "       quorlan conf get FILE KEY\n"
    "       quorlan conf set FILE KEY VALUE\n"
    "       quorlan conf rm FILE KEY\n"
    "       quorlan conf field FILE SEP COLUMN ROW\n"
    "\n"
    "WHERE is system, network, port N or sensor N, a file of the configuration\n"
    "tree below DIR (default " QUORLAN_CNF_ROOT ").\n"
    "\n"
    "show      prints every setting of WHERE: label, value, default, key path;\n"
    "          list settings show their code and option text, as 12 (4800)\n"
    "set       sets SETTING, named by its key path, label or field name, after\n"
    "          checking VALUE against the setting: list settings take an option\n"
    "          text or its code (#N forces a code), numbers, addresses, dates\n"
    "          and lengths are checked; list entries are named by numbered key\n"
    "          (...->user_name0, system->group*0->groupname)\n"
    "defaults  writes a factory-default tree to DIR: the system and network\n"
    "          files and ports 0 to N (default: the board's port count)\n"
    "get       prints the value of KEY (exit 1 when the key or file is missing)\n"
    "set       with a FILE path: sets KEY to VALUE, unchecked (a file named\n"
    "          like a WHERE word is given as ./port)\n"
    "rm        removes every line of KEY (a missing file is not an error)\n"
    "field     prints field COLUMN of counted line ROW of FILE split at the\n"
    "          one-character separator SEP (both from 0; '#' lines not counted)\n";

bool parse_index(const char* text, int& out) { return parse_number(text, 1000000, out); }

int cannot_write(const char* file) {
  std::fputs("\n", stdout);  // the library's message has no line end
  return fail(kUsage, std::string("cannot write ") + file);
}

int schema_show(const std::string& root, int argc, char** argv) {
  std::string error;
  int used = 0;
  auto target = conf_schema::parse_target(root, argc, argv, used, error);
  if (!target) return fail(kUsage, error);
  if (used != argc) return fail(kUsage, "show takes only the file: system, network, port N or sensor N");
  return conf_tree::show(*target);
}

int schema_set(const std::string& root, int argc, char** argv) {
  std::string error;
  int used = 0;
  auto target = conf_schema::parse_target(root, argc, argv, used, error);
  if (!target) return fail(kUsage, error);
  if (argc - used != 2) return fail(kUsage, "set takes the file, the setting and its value");
  auto setting = conf_schema::resolve(*target, argv[used], error);
  if (!setting) return fail(kUsage, error);
  auto value = conf_schema::check_value(*setting, argv[used + 1], error);
  if (!value) return fail(kUsage, error);
  // A fresh tree may lack the file's folder; the library creates files only.
  std::string folder = target->path.substr(0, target->path.rfind('/'));
  if (!conf_tree::make_dirs(folder))
    return fail(kUsage, "cannot create " + folder + ": " + std::strerror(errno));
  if (write_conf(target->path.c_str(), setting->key.c_str(), value->c_str()) != 0)
    return cannot_write(target->path.c_str());
  return kOk;
}

int defaults(int argc, char** argv) {
  if (argc != 1 && !(argc == 3 && !std::strcmp(argv[1], "--ports")))
    return fail(kUsage, "usage: quorlan conf defaults DIR [--ports N]");
  int ports = -1;
  if (argc == 3 && (!parse_index(argv[2], ports) || ports < 1 || ports > 64))
    return fail(kUsage, "--ports takes the board's port count, 1 to 64");
  std::string root = argv[0];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return conf_tree::write_defaults(root, ports);
}

int run(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  std::string root = QUORLAN_CNF_ROOT;
  int at = 1;
  if (!std::strcmp(argv[1], "--root")) {
    if (argc < 4) return fail(kUsage, "--root takes a directory and a command");
    root = argv[2];
    at = 3;
  }
  std::string verb = argv[at];
  int rest = argc - at - 1;
  char** args = argv + at + 1;
  if (verb == "show") return schema_show(root, rest, args);
  if (verb == "set" && rest >= 1 && conf_schema::is_target_word(args[0]))
    return schema_set(root, rest, args);
  if (verb == "defaults" && at == 1 && rest >= 1) return defaults(rest, args);
  if (at != 1) {
    std::fputs(kHelp, stderr);
    return kUsage;
  }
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
    if (write_conf(argv[2], argv[3], argv[4]) != 0) return cannot_write(argv[2]);
    return kOk;
  }
  if (verb == "rm" && argc == 4) {
    if (remove_conf(argv[2], argv[3], nullptr) != 0) return cannot_write(argv[2]);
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

const Register reg({"conf", "read and change settings in .cnf files, with the schema", run});

}  // namespace
}  // namespace quorlan::tool
