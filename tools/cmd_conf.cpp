// quorlan conf: read and change settings in .cnf files, by file path and
// key, or through the schema by label, key path and option text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "quorlan/conf.h"
#include "tools/command.h"
#include "tools/conf_schema.h"
#include "tools/conf_tree.h"
#include "tools/conf_write.h"
#include "tools/presence.h"
#include "tools/secret_input.h"

namespace quorlan::tool {
namespace {

// Splits a conf command line between two routes that both work on .cnf files. run strips an
// optional --root, then sends show, defaults and a set whose first word names a target to the
// schema functions; what remains goes to file_verb, which takes a bare path and key. On both
// routes a set or rm checks what is there before it changes a file, and makes the change through
// write_through. The verb functions return the command's exit status, so a refusal is the result
// of fail or presence::refuse passed straight up to run's caller.
constexpr const char* kUsageLines =
    "quorlan conf [--root DIR] show WHERE\n"
    "quorlan conf [--root DIR] set WHERE SETTING VALUE\n"
    "quorlan conf defaults DIR [--ports N]\n"
    "quorlan conf get FILE KEY\n"
    "quorlan conf set FILE KEY VALUE\n"
    "quorlan conf rm FILE KEY\n"
    "quorlan conf field FILE SEP COLUMN ROW";

// QUORLAN_CNF_ROOT is joined into the text by literal concatenation, so it has to stay a macro
// that expands to a string literal; a variable would not compile here.
constexpr const char* kDetails =
    "WHERE is system, network, port N (0 to 64) or sensor N (0 to 99), a file of\n"
    "the configuration tree below DIR (default " QUORLAN_CNF_ROOT
    ").\n"
    "\n"
    "show      prints every setting of WHERE: label, value, default, key path;\n"
    "          list settings show their code and option text, as 12 (4800), and\n"
    "          every list entry that is set, gaps and all\n"
    "set       sets SETTING, named by its key path, label or field name, after\n"
    "          checking VALUE against the setting: list settings take an option\n"
    "          text or its code (#N forces a code), numbers (TCP ports 1 to\n"
    "          65535), addresses, dates and lengths are checked; a list entry is\n"
    "          named like the setting with its number (User Name 0, user_name0,\n"
    "          or the key path '...->user_name0', 'system->group*0->groupname':\n"
    "          quote key paths, the shell reads '>' and '*'). VALUE - reads the\n"
    "          value from standard input, one line (without echo on a terminal):\n"
    "          passwords and secrets are set only so, never on the command line.\n"
    "          The tree and the file must exist (a sensor file is made in an\n"
    "          existing tree)\n"
    "defaults  writes a factory-default tree to DIR: the system and network\n"
    "          files and ports 0 to N (default: the board's port count)\n"
    "get       prints the value of KEY\n"
    "set       with a FILE path: sets KEY to VALUE as given, unchecked, making\n"
    "          the file in an existing directory (a file named like a WHERE word\n"
    "          is given as ./port); VALUE - reads it from standard input, and\n"
    "          the keys of passwords and secrets take it only so\n"
    "rm        removes every line of KEY\n"
    "field     prints field COLUMN of counted line ROW of FILE split at the\n"
    "          one-character separator SEP (both from 0; '#' lines not counted)\n"
    "\n"
    "Exit status: 0 done; 1 the tree, file, key or field is not there; 2 usage\n"
    "error, a value refused, or a tree or file that cannot be read or written\n"
    "(the message names it and the cause).\n";

// Declared ahead because the definitions form a circle: usage_error needs kConf, kConf holds run,
// and run calls usage_error.
int usage_error();

// Leaves out untouched on failure, so a caller's default survives. The bound of 1000000 is what
// makes the narrowing from long to int lossless.
bool parse_index(const char* text, int& out) {
  long v = 0;
  if (!parse_number(text, 1000000, v)) return false;
  out = static_cast<int>(v);
  return true;
}

// A message handed back by change_file means the change was refused, and it becomes exit status 2
// whatever the cause. The callers' lambdas capture their locals by reference, so change must have
// run by the time this returns and must not be stored.
int write_through(const std::string& file, const std::function<int()>& change) {
  if (auto refused = change_file(file, change)) return fail(kUsage, *refused);
  return kOk;
}

// VALUE as given, or read from standard input for "-". A secret is
// refused on the command line, where every user's process list shows it.
bool value_given(const char* arg, const std::string& label, bool secret, std::string& out,
                 std::string& error) {
  // Tested before the secret check, since standard input is the one way in for a secret. Only the
  // exact text "-" counts: "-5" is taken as a value, while a value that is itself a single dash
  // has to be typed on standard input.
  if (!std::strcmp(arg, "-")) {
    auto typed = secret_input::read_value(label, error);
    if (!typed) return false;
    out = *typed;
    return true;
  }
  if (secret) {
    error = label +
            " is a secret: it is not given on the command line, where every user's process "
            "list shows it; give '-' as the value and type it on standard input";
    return false;
  }
  out = arg;
  return true;
}

// The tree and the named file, both there and readable; a sensor's file
// may be made by `set` in an existing tree.
std::optional<presence::Problem> missing(const conf_schema::Target& target, const std::string& root,
                                         bool making) {
  const bool sensor = target.kind == conf_schema::FileKind::sensor;
  // The flag matters for sensors alone. With set, a sensor's tree must exist but its file may be
  // absent; for the system, network and port files a missing file is a problem whether making is
  // true or not.
  if (making && sensor) {
    if (auto problem = presence::tree(root)) return problem;
    return presence::readable_if_there(target.path);
  }
  // Stays empty except for sensors, whose file can be made by a set. For sensor 7 the hint ends in
  // "set sensor 7 port PORT' makes it", after the conf command for this root.
  std::string makes_it;
  if (sensor)
    makes_it = "'" + presence::conf_command(root) + " set sensor " + std::to_string(target.number) +
               " port PORT' makes it";
  return presence::tree_file(root, target.path, target.name, makes_it);
}

// argv starts at the first word after the verb. parse_target reports in used how many words named
// the target, so "port 3" gives 2 and one more word makes used differ from argc.
int schema_show(const std::string& root, int argc, char** argv) {
  std::string error;
  int used = 0;
  auto target = conf_schema::parse_target(root, argc, argv, used, error);
  if (!target) return fail(kUsage, error);
  if (used != argc)
    return fail(kUsage, "show takes only the file: system, network, port N or sensor N");
  if (auto problem = missing(*target, root, false)) return presence::refuse(*problem);
  return conf_tree::show(*target);
}

// The checks run from cheap to interactive: target, word count, files, setting, and only then the
// value. Someone asked to type a password has therefore already named a file and a setting that
// were accepted.
int schema_set(const std::string& root, int argc, char** argv) {
  std::string error;
  int used = 0;
  auto target = conf_schema::parse_target(root, argc, argv, used, error);
  if (!target) return fail(kUsage, error);
  // Exactly two words must follow the target. With "port 3 speed 9600", argc is 4 and used is 2,
  // so argv[used] is the setting and argv[used + 1] its value.
  if (argc - used != 2) return fail(kUsage, "set takes the file, the setting and its value");
  if (auto problem = missing(*target, root, true)) return presence::refuse(*problem);
  auto setting = conf_schema::resolve(*target, argv[used], error);
  if (!setting) return fail(kUsage, error);
  std::string input;
  if (!value_given(argv[used + 1], conf_schema::label_of(*setting->param),
                   conf_schema::is_secret(*setting->param), input, error))
    return fail(kUsage, error);
  // What is stored is the checked result, not the input: for a list setting given by its option
  // text, that is the option's code, as with 4800 and code 12 in the help's example. It also comes
  // before make_dirs, so a refused value leaves no new folder behind.
  auto value = conf_schema::check_value(*setting, input, error);
  if (!value) return fail(kUsage, error);
  // An existing tree may still lack the sensors' folder.
  std::string folder = target->path.substr(0, target->path.rfind('/'));
  if (!conf_tree::make_dirs(folder))
    return fail(kUsage, "cannot create " + folder + ": " + std::strerror(errno));
  // setting->key is the key within the file, found by resolve from whichever of the key path,
  // label or field name the user gave.
  return write_through(target->path, [&] {
    return write_conf(target->path.c_str(), setting->key.c_str(), value->c_str());
  });
}

// The directory comes first and --ports can only follow it, so the accepted counts are one word or
// three.
int defaults(int argc, char** argv) {
  if (argc != 1 && !(argc == 3 && !std::strcmp(argv[1], "--ports"))) return usage_error();
  // -1 stands for "no count given" and is passed on as it is; write_defaults then settles the
  // number of ports.
  int ports = -1;
  if (argc == 3 && !parse_port_count(argv[2], ports))
    return fail(kUsage, "--ports: " + port_limit_message(argv[2]));
  std::string root, error;
  if (!parse_root(argv[0], root, error)) return fail(kUsage, error);
  return conf_tree::write_defaults(root, ports);
}

// The key's value, or the exit of a key that is not there.
int read_key(const std::string& file, const char* key, std::string& out) {
  // Looking at the file first keeps two answers apart: a file that is absent or cannot be read is
  // reported as such, and "no key" is said only of a file that passed.
  if (auto problem = presence::file(file)) return presence::refuse(*problem);
  char value[QUORLAN_CONF_VALUE_MAX];
  if (read_conf(file.c_str(), key, value) != 0)
    return fail(kNotFound, std::string("no key '") + key + "' in " + file);
  out = value;
  return kOk;
}

// The plain-file verbs: a FILE path and a KEY, no schema.
int file_verb(const std::string& verb, int argc, char** argv) {
  // Unlike the schema functions, this one gets run's whole argument list: argv[1] is the verb,
  // argv[2] the file, and the argc values compared below count from argv[0]. The path is empty
  // when none was given, and no branch below then matches.
  const std::string file = argc > 2 ? argv[2] : "";
  std::string value;
  if (verb == "get" && argc == 4) {
    if (int code = read_key(file, argv[3], value)) return code;
    std::printf("%s\n", value.c_str());
    return kOk;
  }
  if (verb == "set" && argc == 5) {
    std::string error;
    // No schema setting is at hand here, so whether the value is a secret is judged from the key's
    // name, and the key also serves as the label.
    if (!value_given(argv[4], argv[3], conf_schema::is_secret_key(argv[3]), value, error))
      return fail(kUsage, error);
    // Settings are kept one to a line, so a line end inside a value would spill into a further
    // line of the file. This route has no check_value to catch it.
    if (value.find_first_of("\r\n") != std::string::npos)
      return fail(kUsage, "a value cannot hold a line end");
    const size_t slash = file.rfind('/');
    // The part before the last slash, with two special cases: "a.cnf" has none and gives ".", and
    // "/a.cnf" has it at position 0, where a length of 1 keeps "/" instead of an empty name.
    // "dir/a.cnf" gives "dir".
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
    // The directory must exist but the file need not, because set may make it. A file that is
    // there and unreadable is refused before anything is written.
    if (auto problem = presence::directory(folder, file)) return presence::refuse(*problem);
    if (auto problem = presence::readable_if_there(file)) return presence::refuse(*problem);
    return write_through(file, [&] { return write_conf(argv[2], argv[3], value.c_str()); });
  }
  if (verb == "rm" && argc == 4) {
    // The value read is thrown away; the call is made so that a missing file or key ends with its
    // own message and status instead of a removal that finds nothing.
    if (int code = read_key(file, argv[3], value)) return code;
    return write_through(file, [&] { return remove_conf(argv[2], argv[3], nullptr); });
  }
  if (verb == "field" && argc == 6) {
    int column = 0, row = 0;
    // strlen counts bytes, so an empty separator and a character of several bytes in UTF-8 are
    // both refused; get_file_element takes a single char.
    if (std::strlen(argv[3]) != 1 || !parse_index(argv[4], column) || !parse_index(argv[5], row))
      return fail(kUsage, "SEP is one character, COLUMN and ROW are numbers from 0");
    if (auto problem = presence::file(file)) return presence::refuse(*problem);
    char field[QUORLAN_FIELD_MAX];
    if (get_file_element(argv[2], field, argv[3][0], column, row) != 0)
      return fail(kNotFound,
                  std::string("no field ") + argv[4] + " of row " + argv[5] + " in " + file);
    std::printf("%s\n", field);
    return kOk;
  }
  return usage_error();
}

// Example: "conf --root /x set port 2 speed 9600" has argc 8. at becomes 3, rest is 8 - 3 - 1 = 4,
// and args starts at "port".
int run(int argc, char** argv) {
  if (argc < 2) return usage_error();
  std::string root = QUORLAN_CNF_ROOT;
  int at = 1;
  if (!std::strcmp(argv[1], "--root")) {
    if (argc < 4) return fail(kUsage, "--root takes a directory and a command");
    std::string error;
    if (!parse_root(argv[2], root, error)) return fail(kUsage, error);
    at = 3;
  }
  std::string verb = argv[at];
  int rest = argc - at - 1;
  char** args = argv + at + 1;
  if (verb == "show") return schema_show(root, rest, args);
  // A target word wins over a file of the same name, which is why such a file has to be written as
  // ./port.
  if (verb == "set" && rest >= 1 && conf_schema::is_target_word(args[0]))
    return schema_set(root, rest, args);
  // defaults takes its directory as an argument and the file verbs take a path, so --root would
  // mean nothing to them. Both require at == 1, and a --root before them ends in the usage text.
  if (verb == "defaults" && at == 1 && rest >= 1) return defaults(rest, args);
  if (at != 1) return usage_error();
  return file_verb(verb, argc, argv);
}

const Command kConf{"conf", "read and change settings in .cnf files, with the schema", kUsageLines,
                    kDetails, run};
// Objects in one file are initialized from top to bottom, so kConf has to stay above the line that
// registers it.
const Register reg(kConf);

int usage_error() { return print_help(kConf, stderr, kUsage); }

}  // namespace
}  // namespace quorlan::tool
