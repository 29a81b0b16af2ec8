// `quorlan conf` with the schema, on the sandbox's configuration tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "testbed/util.h"
#include "tests/support/tool_path.h"

namespace {

// The three paths below are built from kRoot at start-up, in order of definition, so it has to
// come first.
const std::string kRoot = QUORLAN_CNF_ROOT;
const std::string kPort3 = kRoot + "/ports/port3.cnf";
const std::string kSystem = kRoot + "/system/sys.cnf";
const std::string kNetwork = kRoot + "/network/ipconf.cnf";

quorlan::testbed::RunResult conf(std::vector<std::string> args) {
  args.insert(args.begin(), {qtest::tool_path(), "conf"});
  return quorlan::testbed::run(args);
}

std::string value(const std::string& file, const std::string& key) {
  char v[QUORLAN_CONF_VALUE_MAX];
  return read_conf(file.c_str(), key.c_str(), v) == 0 ? v : "<none>";
}

// The line of `label` in the output of show.
std::string line_of(const std::string& out, const std::string& label) {
  // The newline in front ties the label to the start of a line, so leading spaces count and the
  // very first line of the output is never matched. The space behind it keeps "User Name 1" from
  // matching "User Name 10". Where several lines fit, the first is taken.
  size_t at = out.find("\n" + label + " ");
  if (at == std::string::npos) return "<no line>";
  size_t end = out.find('\n', at + 1);
  // The line begins after the newline at `at`, hence end - at - 1 characters. If no newline
  // follows, end is npos and substr takes what is left.
  return out.substr(at + 1, end - at - 1);
}

constexpr const char* kBaud = "port->configuration->serial-parameter->baudrate";

TEST(ConfTool, ShowGivesLabelsValuesDefaultsAndOptionTexts) {
  quorlan::testbed::write_file(kPort3, std::string(kBaud) +
                                           "=13\n"
                                           "port->configuration->authorization->secret=hush\n"
                                           "port->configuration->access_list->user_name0=alice\n"
                                           "port->configuration->access_list->user_name1=bob\n"
                                           "port->configuration->access_list->user_name3=hidden\n");
  auto r = conf({"show", "port", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kPort3), std::string::npos);
  std::string baud = line_of(r.out, "Baud Rate");
  EXPECT_NE(baud.find("13 (9600)"), std::string::npos) << baud;
  EXPECT_NE(baud.find("12 (4800)"), std::string::npos) << baud;
  EXPECT_NE(baud.find(kBaud), std::string::npos) << baud;
  std::string name = line_of(r.out, "Port Name");
  EXPECT_NE(name.find(" - "), std::string::npos) << "unset: " << name;
  EXPECT_NE(name.find("port"), std::string::npos) << name;
  std::string secret = line_of(r.out, "Secret");
  EXPECT_NE(secret.find("(set)"), std::string::npos) << secret;
  EXPECT_EQ(r.out.find("hush"), std::string::npos) << "a secret is never shown";
  // Every entry that is set, one past a gap too; the gap shows no line.
  EXPECT_NE(line_of(r.out, "User Name 1").find("bob"), std::string::npos);
  EXPECT_EQ(line_of(r.out, "User Name 2"), "<no line>");
  EXPECT_NE(line_of(r.out, "User Name 3").find("hidden"), std::string::npos);
  // A key shared by two settings is shown once, under its entry's label.
  EXPECT_EQ(r.out.find("delimiter_opt"), r.out.rfind("delimiter_opt"));
  EXPECT_NE(line_of(r.out, "Forward Delimiter"), "<no line>");
}

TEST(ConfTool, ShowsGroupsWithTheirMembers) {
  quorlan::testbed::write_file(kSystem,
                               "system->group*0->groupname=admins\n"
                               "system->group*0->user*0->username=alice\n"
                               "system->group*1->groupname=ops\n"
                               "system->group*1->user*2->username=carol\n");
  auto r = conf({"show", "system"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(line_of(r.out, "Group Name 0").find("admins"), std::string::npos) << r.out;
  EXPECT_NE(line_of(r.out, "  User Name 0").find("system->group*0->user*0->username"),
            std::string::npos);
  EXPECT_NE(line_of(r.out, "Group Name 1").find("ops"), std::string::npos);
  EXPECT_NE(line_of(r.out, "  User Name 2").find("carol"), std::string::npos) << r.out;
  EXPECT_NE(line_of(r.out, "Unit Name").find("Quorlan Secure"), std::string::npos);
}

// The file and key are plain pointers; those taken with c_str() stay valid because the strings
// behind them live at file scope. What is stored is the raw code, not the option text: "9600" is
// kept as "13".
struct SetCase {
  const char* name;
  std::vector<std::string> args;  // after "set"
  const char* file;
  const char* key;
  const char* stored;
};

TEST(ConfTool, SetByLabelKeyTextOrCode) {
  // A table: one record a line, its fields as columns.
  // clang-format off
  const SetCase cases[] = {
      {"key word, option text", {"port", "3", "baudrate", "9600"}, kPort3.c_str(), kBaud, "13"},
      {"label, code", {"port", "3", "Baud Rate", "14"}, kPort3.c_str(), kBaud, "14"},
      {"key path, text any case", {"port", "3", kBaud, "115200"}, kPort3.c_str(), kBaud, "17"},
      {"forced code", {"port", "3", "Stop Bits", "#1"}, kPort3.c_str(),
       "port->configuration->serial-parameter->stopbit", "1"},
      {"field name", {"port", "3", "portname", "rack 4"}, kPort3.c_str(),
       "port->configuration->port-setting->port_name", "rack 4"},
      {"list entry", {"port", "3", "port->configuration->access_list->user_name0", "carol"},
       kPort3.c_str(), "port->configuration->access_list->user_name0", "carol"},
      {"list entry by label", {"port", "3", "User Name 1", "erin"}, kPort3.c_str(),
       "port->configuration->access_list->user_name1", "erin"},
      {"list entry by key word", {"port", "3", "user_name5", "frank"}, kPort3.c_str(),
       "port->configuration->access_list->user_name5", "frank"},
      {"starred list entry by label", {"system", "Group Name 2", "night"}, kSystem.c_str(),
       "system->group*2->groupname", "night"},
      {"group member", {"system", "system->group*1->user*0->username", "dave"}, kSystem.c_str(),
       "system->group*1->user*0->username", "dave"},
      {"address", {"network", "Int2IPv4IpAddr", "10.1.2.3"}, kNetwork.c_str(),
       "network->interface2->ipv4->ipaddr", "10.1.2.3"},
      {"nfs by name", {"network", "NFS Server name/IP", "nfs-1.lan"}, kNetwork.c_str(),
       "network->server->nfs->primary_server", "nfs-1.lan"},
      {"utc offset", {"system", "UTC Offset", "+5:30"}, kSystem.c_str(),
       "system->datetime->utc_offset", "+5:30"},
      {"web login, text", {"network", "network->server->web->authorization->auth_type", "local"},
       kNetwork.c_str(), "network->server->web->authorization->auth_type", "0"},
      {"tcp port, the last", {"port", "3", "TCP Port No.", "65535"}, kPort3.c_str(),
       "port->configuration->port-setting->tcp_port_no", "65535"},
      {"tcp port, none (the factory value)", {"port", "3", "TCP Port No.", "0"}, kPort3.c_str(),
       "port->configuration->port-setting->tcp_port_no", "0"},
  };
  // clang-format on
  ASSERT_EQ(conf({"defaults", kRoot, "--ports", "3"}).status, 0);
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = conf(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(c.file, c.key), c.stored);
  }
  // What was set is what show lists, under the name it was set by.
  EXPECT_NE(line_of(conf({"show", "port", "3"}).out, "User Name 5").find("frank"),
            std::string::npos);
  // A sensor's file is made in an existing tree.
  EXPECT_EQ(conf({"set", "sensor", "2", "sensor->configuration->port", "3"}).status, 0);

  // No tree there: set makes none, and says which command does.
  auto r = conf({"--root", "/tmp/other", "set", "port", "0", "parity", "Even"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quorlan: no configuration tree at /tmp/other (No such file or directory); "
            "'quorlan conf defaults /tmp/other' writes the factory tree\n");
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/other"));
  // Nor a port file the tree does not have.
  r = conf({"set", "port", "9", "parity", "Even"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no port 9 in the configuration tree at " + kRoot + ": " + kRoot +
                       "/ports/port9.cnf (No such file or directory)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(quorlan::testbed::exists(kRoot + "/ports/port9.cnf"));
  ASSERT_EQ(conf({"defaults", "/tmp/other"}).status, 0);
  r = conf({"--root", "/tmp/other", "set", "port", "0", "parity", "Even"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value("/tmp/other/ports/port0.cnf", "port->configuration->serial-parameter->parity"),
            "2");
}

// Each of these is a refused command line, so all of them share exit status 2 and differ in the
// message.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // after "set"
  const char* message;            // part of the error
};

TEST(ConfTool, RefusesBadValuesAndLeavesTheFile) {
  ASSERT_EQ(conf({"defaults", kRoot, "--ports", "3"}).status, 0);
  const std::string system = quorlan::testbed::read_file(kSystem).value_or("");
  const std::string network = quorlan::testbed::read_file(kNetwork).value_or("");
  const std::string before = std::string(kBaud) + "=12\n";
  const std::string too_long(151, 'n');
  const Refusal cases[] = {
      {"not an option", {"port", "3", "baudrate", "9601"}, "not an option"},
      {"code out of range", {"port", "3", "baudrate", "18"}, "not an option"},
      {"text and code differ", {"port", "3", "stopbit", "1"}, "ambiguous"},
      {"too long", {"port", "3", "Port Name", too_long}, "at most 150"},
      {"too long for its key", {"port", "3", "Port Escape Seq.  Ctrl-", "xy"}, "at most 1"},
      {"not a number", {"port", "3", "TCP Port No.", "80a"}, "decimal number"},
      {"not an address", {"network", "Int1IPv4IpAddr", "10.1.2"}, "IPv4 address"},
      {"bad day", {"system", "Start Date", "13/01"}, "MM/DD"},
      {"line end", {"port", "3", "Port Name", "a\nb"}, "line end"},
      {"password on the command line",
       {"network", "network->server->smtp->passwd", "x"},
       "Password is a secret: it is not given on the command line"},
      {"secret on the command line", {"port", "3", "Secret", "x"}, "give '-' as the value"},
      {"tcp port past the last", {"port", "3", "TCP Port No.", "99999"}, "1 to 65535"},
      {"tcp port just past", {"port", "3", "TCP Port No.", "65536"}, "1 to 65535"},
      {"server port 0, not its factory value", {"network", "HTTP Port", "0"}, "1 to 65535"},
      {"unknown", {"port", "3", "warp speed", "9"}, "no setting"},
      {"wrong file", {"system", "baudrate", "9600"}, "no setting"},
      {"ambiguous label", {"network", "IP Address", "10.0.0.1"}, "several settings"},
      {"whole list", {"port", "3", "User Name", "eve"}, "is a list"},
      {"unnumbered star", {"system", "system->group*->user*0->username", "eve"}, "number after"},
      {"no number",
       {"port", "baudrate", "9600"},
       "'baudrate' is not a number: ports are numbered 0"},
      {"past the last port", {"port", "65", "baudrate", "9600"}, "port '65' out of range"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    quorlan::testbed::write_file(kPort3, before);
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = conf(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(quorlan::testbed::read_file(kPort3).value_or(""), before);
  }
  EXPECT_EQ(quorlan::testbed::read_file(kSystem).value_or(""), system)
      << "a refused value changes nothing";
  EXPECT_EQ(quorlan::testbed::read_file(kNetwork).value_or(""), network);
}

TEST(ConfTool, DefaultsWriteAFactoryTree) {
  const std::string dir = "/tmp/factory";
  auto r = conf({"defaults", dir, "--ports", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(quorlan::testbed::list_dir(dir + "/ports"),
            (std::vector<std::string>{"port0.cnf", "port1.cnf", "port2.cnf"}));
  for (const char* port : {"/ports/port0.cnf", "/ports/port2.cnf"}) {
    std::string f = dir + port;
    EXPECT_EQ(value(f, kBaud), "12");
    EXPECT_EQ(value(f, "port->configuration->port-setting->port_name"), "port");
    EXPECT_EQ(value(f, "port->configuration->serial-parameter->delimiter_opt"), "0");
    EXPECT_EQ(value(f, "port->configuration->port-setting->break_seq"), "");
    EXPECT_EQ(value(f, "port->configuration->access_list->user_name"), "<none>");
  }
  EXPECT_EQ(value(dir + "/system/sys.cnf", "system->unit->name"), "Quorlan Secure");
  EXPECT_EQ(value(dir + "/system/sys.cnf", "system->firmware->path"), "<none>");
  EXPECT_EQ(value(dir + "/system/sys.cnf", "0"), "<none>") << "actions store nothing";
  EXPECT_EQ(value(dir + "/network/ipconf.cnf", "network->interface1->ipv4->ipaddr"),
            "192.168.1.99");
  EXPECT_EQ(value(dir + "/network/ipconf.cnf", "system->cli->authorization->retry"), "1");
  EXPECT_EQ(value(dir + "/network/ipconf.cnf", "network->server->smtp->user"), "<none>");
  auto port = quorlan::testbed::read_file(dir + "/ports/port1.cnf").value_or("");
  EXPECT_EQ(port.find("delimiter_opt"), port.rfind("delimiter_opt")) << "each key once";

  // An existing tree is never overwritten.
  quorlan::testbed::write_file(dir + "/system/sys.cnf", "system->unit->name=mine\n");
  r = conf({"defaults", dir});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
  EXPECT_EQ(value(dir + "/system/sys.cnf", "system->unit->name"), "mine");

  // Without --ports the board's count decides: ports 0 to N.
  quorlan::testbed::write_file(QUORLAN_BOARD_FILE, "board->port_no=1\n");
  r = conf({"defaults", "/tmp/factory2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/factory2/ports"),
            (std::vector<std::string>{"port0.cnf", "port1.cnf"}));
}

quorlan::testbed::RunResult conf_typed(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), {qtest::tool_path(), "conf"});
  return quorlan::testbed::run(args, input);
}

// Passwords and secrets are given as "-" and read from standard input: one
// line, stored as the readers of the file expect it.
TEST(ConfTool, SecretsComeFromStandardInput) {
  ASSERT_EQ(conf({"defaults", kRoot, "--ports", "3"}).status, 0);
  auto r = conf_typed({"set", "port", "3", "Secret", "-"}, "hush hush\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value(kPort3, "port->configuration->authorization->secret"), "hush hush");
  EXPECT_NE(line_of(conf({"show", "port", "3"}).out, "Secret").find("(set)"), std::string::npos);

  // The SMTP password is stored enciphered with the build's key, as the
  // mail sender deciphers it.
  r = conf_typed({"set", "network", "network->server->smtp->passwd", "-"}, "pass");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string stored = value(kNetwork, "network->server->smtp->passwd");
  EXPECT_NE(stored, "pass");
  ASSERT_EQ(enc_dec(stored.data(), 1, QUORLAN_SMTP_KEY), 0);
  EXPECT_EQ(stored, "pass");

  // An ordinary setting may come the same way; the value is checked alike.
  EXPECT_EQ(conf_typed({"set", "port", "3", "Port Name", "-"}, "rack 9\n").status, 0);
  EXPECT_EQ(value(kPort3, "port->configuration->port-setting->port_name"), "rack 9");
  const std::string before = quorlan::testbed::read_file(kPort3).value_or("");
  r = conf_typed({"set", "port", "3", "TCP Port No.", "-"}, "70000\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("1 to 65535"), std::string::npos) << r.err;
  r = conf_typed({"set", "port", "3", "Secret", "-"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no value on standard input for Secret"), std::string::npos) << r.err;
  r = conf_typed({"set", "port", "3", "Secret", "-"}, "two\nlines\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line end"), std::string::npos) << r.err;
  // The plain-file form knows a secret's key too.
  const char* secret = "port->configuration->authorization->secret";
  r = conf({"set", kPort3, secret, "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("give '-' as the value"), std::string::npos) << r.err;
  EXPECT_EQ(quorlan::testbed::read_file(kPort3).value_or(""), before);
  EXPECT_EQ(conf_typed({"set", kPort3, secret, "-"}, "plain\n").status, 0);
  EXPECT_EQ(value(kPort3, secret), "plain");
}

// A root that names no directory of its own would put the tree's files at
// the machine's /system, /network and /ports.
TEST(ConfTool, RefusesARootThatNamesNoDirectory) {
  const std::vector<std::string> cases[] = {
      {"defaults", ""},
      {"defaults", "/", "--ports", "1"},
      {"defaults", "//"},
      {"--root", "", "show", "system"},
      {"--root", "/", "set", "port", "1", "baudrate", "9600"},
  };
  for (const auto& args : cases) {
    auto r = conf(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("names no directory of its own"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("'quorlan conf defaults '"), std::string::npos) << r.err;
  }
  for (const char* dir : {"/system", "/network", "/ports"})
    EXPECT_FALSE(quorlan::testbed::exists(dir)) << dir;
}

// The command a hint names works as printed, for a root with a blank in it
// and for a sensor's file.
TEST(ConfTool, HintsNameCommandsThatWork) {
  const std::string root = "/tmp/a tree";
  auto r = conf({"--root", root, "show", "sensor", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'quorlan conf defaults '/tmp/a tree'' writes the factory tree"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(conf({"defaults", root, "--ports", "1"}).status, 0);
  r = conf({"--root", root, "show", "sensor", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'quorlan conf --root '/tmp/a tree' set sensor 4 port PORT' makes it"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(conf({"--root", root, "set", "sensor", "4", "port", "1"}).status, 0);
  EXPECT_EQ(conf({"--root", root, "show", "sensor", "4"}).status, 0);
  r = conf({"--root", root, "set", "port", "1", "warp", "9"});
  EXPECT_NE(r.err.find("('quorlan conf --root '/tmp/a tree' show port 1' lists them)"),
            std::string::npos)
      << r.err;
  // A file in a directory that is not there: no hint that would fail.
  r = conf({"get", "/tmp/nodir/x.cnf", "a"});
  EXPECT_EQ(r.err, "quorlan: no file /tmp/nodir/x.cnf (No such file or directory)\n");
}

TEST(ConfTool, FileVerbsStillWork) {
  const std::string f = "/tmp/plain.cnf";
  EXPECT_EQ(conf({"set", f, "a", "1"}).status, 0);
  auto r = conf({"get", f, "a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(conf({"rm", f, "a"}).status, 0);
  quorlan::testbed::write_file(f, "h:x\n0:y\n");
  r = conf({"field", f, ":", "1", "1"});
  EXPECT_EQ(r.out, "y\n");
}

// Whatever a plain-file verb reads is named when it is not there (exit 1),
// a missing file apart from a missing key.
TEST(ConfTool, FileVerbsNameWhatIsMissing) {
  const std::string f = "/tmp/plain.cnf";
  quorlan::testbed::write_file(f, "a=1\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"get", f, "b"}, "quorlan: no key 'b' in " + f + "\n"},
      {{"rm", f, "b"}, "quorlan: no key 'b' in " + f + "\n"},
      {{"field", f, "=", "3", "0"}, "quorlan: no field 3 of row 0 in " + f + "\n"},
      {{"get", "/tmp/none.cnf", "a"},
       "quorlan: no file /tmp/none.cnf (No such file or directory); 'quorlan conf set "
       "/tmp/none.cnf KEY VALUE' creates it\n"},
      {{"rm", "/tmp/none.cnf", "a"}, "quorlan: no file /tmp/none.cnf"},
      {{"field", "/tmp/none.cnf", ":", "0", "0"}, "quorlan: no file /tmp/none.cnf"},
      {{"set", "/tmp/nodir/x.cnf", "a", "1"},
       "quorlan: no directory /tmp/nodir for /tmp/nodir/x.cnf\n"},
      {{"show", "system"}, "quorlan: no configuration tree at " + kRoot},
  };
  for (const Case& c : cases) {
    auto r = conf(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
  }
  EXPECT_EQ(quorlan::testbed::read_file(f).value_or(""), "a=1\n");
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/nodir"));
}

}  // namespace
