// The quorlan program against the README's table of its commands and exit
// codes: every form the program knows is a row of the table and a line of
// the manual page's synopsis, and every row is run, done (0) and, where the
// table says when, not found (1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "quorlan/conf.h"
#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "testbed/split.h"
#include "testbed/util.h"
#include "tests/support/tool_path.h"

namespace {

using Lines = std::vector<std::string>;

Lines lines_of(const std::string& text) { return quorlan::testbed::split(text, '\n'); }

quorlan::testbed::RunResult tool(Lines args) {
  args.insert(args.begin(), qtest::tool_path());
  return quorlan::testbed::run(args);
}

// The forms of `quorlan help` and of `quorlan help NAME` for each command
// it lists ("quorlan COMMAND [ARGS...]" stands for them all).
Lines program_forms() {
  Lines forms;
  auto take_usage = [&](const std::string& help) {
    for (const auto& line : lines_of(help)) {
      // Both prefixes put the form at column 7, so one substr(7) serves the first usage line and
      // the aligned ones below it: "usage: quorlan log show" gives "quorlan log show". Asking for
      // "quorlan" after the spaces keeps other indented help text out.
      if (line.rfind("usage: ", 0) == 0)
        forms.push_back(line.substr(7));
      else if (line.rfind("       quorlan", 0) == 0)
        forms.push_back(line.substr(7));
    }
  };
  const std::string top = tool({"help"}).out;
  take_usage(top);
  // This line stands for the forms gathered below; left in, it would count as a form of its own
  // when the lists are compared.
  forms.erase(std::remove(forms.begin(), forms.end(), "quorlan COMMAND [ARGS...]"), forms.end());
  const Lines all = lines_of(top);
  // The scan starts on the heading itself, which the indent test passes over, and runs to the end
  // of the help, so a later line indented by two spaces would be read as a command too. Without
  // the heading, find gives end and no command is asked about.
  for (auto it = std::find(all.begin(), all.end(), "commands:"); it != all.end(); ++it) {
    if (it->rfind("  ", 0) != 0) continue;
    // In "  shm      create, show" the next space is at 5, so the length is 5 - 2 = 3 and the name
    // is "shm". With no space after the name, the huge length makes substr take the rest of the
    // line.
    const std::string name = it->substr(2, it->find(' ', 2) - 2);
    take_usage(tool({"help", name}).out);
  }
  return forms;
}

// The form is kept without its backquotes, because it is compared with the program's own text; the
// other two cells stay as written.
struct Row {
  std::string form, does, not_found;  // not_found: "—" when never
};

// The table of the README's section on the program.
std::vector<Row> readme_rows() {
  const std::string text =
      quorlan::testbed::read_file(QUORLAN_SOURCE_DIR "/README.md").value_or("");
  const size_t start = text.find("## The quorlan program");
  const size_t end = text.find("\n## ", start + 1);
  std::vector<Row> rows;
  for (const auto& line : lines_of(text.substr(start, end - start))) {
    if (line.rfind("| `", 0) != 0) continue;
    Lines cells;
    size_t at = 1;
    while (at < line.size()) {
      size_t bar = line.find(" | ", at);
      if (bar == std::string::npos) bar = line.rfind(" |");
      cells.push_back(line.substr(at + 1, bar - at - 1));
      at = bar + 2;
    }
    if (cells.size() != 3) continue;
    rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2]});
  }
  return rows;
}

// The synopsis of man/quorlan.1, roff's escaped hyphens read as hyphens.
Lines manual_forms() {
  const std::string page =
      quorlan::testbed::read_file(QUORLAN_SOURCE_DIR "/man/quorlan.1").value_or("");
  Lines forms;
  bool in = false;
  for (std::string line : lines_of(page)) {
    if (line == ".SH SYNOPSIS")
      in = true;
    else if (in && line == ".fi")
      break;
    else if (in && line != ".nf") {
      for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      forms.push_back(line);
    }
  }
  return forms;
}

// Sorting lets the three sources list their forms in different orders. Duplicates are kept, so a
// form named twice in one source and once in another still fails the comparison.
Lines sorted(Lines v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(CommandTable, ProgramReadmeAndManualPageNameTheSameForms) {
  const Lines program = sorted(program_forms());
  ASSERT_FALSE(program.empty());
  Lines readme;
  for (const Row& r : readme_rows()) readme.push_back(r.form);
  EXPECT_EQ(sorted(readme), program);
  EXPECT_EQ(sorted(manual_forms()), program);

  // The page's header carries the program's version.
  const std::string page =
      quorlan::testbed::read_file(QUORLAN_SOURCE_DIR "/man/quorlan.1").value_or("");
  const std::string version = tool({"--version"}).out;  // "quorlan 1.0.0\n"
  EXPECT_NE(page.find("\"" + version.substr(0, version.size() - 1) + "\""), std::string::npos)
      << version;
  for (const char* name : {"help", "conf", "shm", "log", "demo"})
    EXPECT_NE(page.find(std::string("\n.SS ") + name + "\n"), std::string::npos) << name;
}

// What stands before a case runs, each a step beyond the one before.
enum class Given { nothing, tree, database, event };

// The form must repeat the README's text exactly, because the table test pairs cases with rows by
// string equality.
struct Case {
  const char* form;  // the README row it runs
  Given given;
  Lines args;
  int status;
  const char* shows;  // part of standard output (status 0) or standard error
};

// Objects in one source file are initialised in the order they are defined, so kRoot has to stand
// above kPort1, and both above kCases, which copies them.
const std::string kRoot = QUORLAN_CNF_ROOT;
const std::string kPort1 = kRoot + "/ports/port1.cnf";
// The "->" in such keys is also what the field cases cut at: with ">" as separator, a line that
// begins "port->configuration->" has "port-" as column 0 and "configuration-" as column 1.
const char* const kBaudKey = "port->configuration->serial-parameter->baudrate";

// A table: one record a line, its fields as columns.
// clang-format off
const Case kCases[] = {
    {"quorlan help [COMMAND]", Given::nothing, {"help"}, 0, "  shm      create, show"},
    {"quorlan help [COMMAND]", Given::nothing, {"help", "log"}, 0, "usage: quorlan log show\n"},
    {"quorlan help [COMMAND]", Given::nothing, {"help", "bogus"}, 2, "unknown command 'bogus'"},
    {"quorlan help [COMMAND]", Given::nothing, {"help", "help"}, 0, "usage: quorlan COMMAND [ARGS...]"},
    {"quorlan --version", Given::nothing, {"--version"}, 0, "quorlan 1.0.0\n"},
    {"quorlan conf [--root DIR] show WHERE", Given::tree, {"conf", "show", "port", "1"}, 0,
     "# port 1: /tmp/cnf/.cnf/ports/port1.cnf"},
    {"quorlan conf [--root DIR] show WHERE", Given::nothing, {"conf", "show", "port", "1"}, 1,
     "no configuration tree at /tmp/cnf/.cnf"},
    {"quorlan conf [--root DIR] show WHERE", Given::tree, {"conf", "show", "port", "9"}, 1,
     "no port 9 in the configuration tree"},
    {"quorlan conf [--root DIR] show WHERE", Given::nothing,
     {"conf", "--root", "/nonexistent", "show", "system"}, 1, "no configuration tree at /nonexistent"},
    {"quorlan conf [--root DIR] show WHERE", Given::tree, {"conf", "show", "port", "65"}, 2,
     "port '65' out of range"},
    {"quorlan conf [--root DIR] set WHERE SETTING VALUE", Given::tree,
     {"conf", "set", "port", "3", "baudrate", "9600"}, 0, ""},
    {"quorlan conf [--root DIR] set WHERE SETTING VALUE", Given::nothing,
     {"conf", "set", "port", "3", "baudrate", "9600"}, 1, "'quorlan conf defaults /tmp/cnf/.cnf'"},
    {"quorlan conf defaults DIR [--ports N]", Given::nothing,
     {"conf", "defaults", "/tmp/new", "--ports", "64"}, 0, "and 65 port files to /tmp/new"},
    {"quorlan conf defaults DIR [--ports N]", Given::nothing,
     {"conf", "defaults", "/tmp/new", "--ports", "65"}, 2, "--ports: port '65' out of range"},
    {"quorlan conf get FILE KEY", Given::tree, {"conf", "get", kPort1, kBaudKey}, 0, "12\n"},
    {"quorlan conf get FILE KEY", Given::tree, {"conf", "get", kPort1, "nokey"}, 1, "no key 'nokey'"},
    {"quorlan conf get FILE KEY", Given::nothing, {"conf", "get", "nofile.cnf", "x"}, 1,
     "no file nofile.cnf"},
    {"quorlan conf set FILE KEY VALUE", Given::nothing, {"conf", "set", "/tmp/a.cnf", "k", "v"}, 0,
     ""},
    {"quorlan conf set FILE KEY VALUE", Given::nothing, {"conf", "set", "/tmp/no/a.cnf", "k", "v"},
     1, "no directory /tmp/no"},
    {"quorlan conf rm FILE KEY", Given::tree, {"conf", "rm", kPort1, kBaudKey}, 0, ""},
    {"quorlan conf rm FILE KEY", Given::tree, {"conf", "rm", kPort1, "nokey"}, 1, "no key 'nokey'"},
    {"quorlan conf field FILE SEP COLUMN ROW", Given::tree, {"conf", "field", kPort1, ">", "1", "0"},
     0, "configuration-"},
    {"quorlan conf field FILE SEP COLUMN ROW", Given::tree,
     {"conf", "field", kPort1, ">", "9", "0"}, 1, "no field 9 of row 0"},
    {"quorlan shm create [--heap KB] [--ports N] [--config DIR]", Given::tree, {"shm", "create"},
     0, "created: configuration segment"},
    {"quorlan shm create [--heap KB] [--ports N] [--config DIR]", Given::nothing,
     {"shm", "create", "--config", "/nonexistent"}, 1, "no configuration tree at /nonexistent"},
    {"quorlan shm create [--heap KB] [--ports N] [--config DIR]", Given::tree,
     {"shm", "create", "--ports", "99"}, 2, "--ports: port '99' out of range"},
    {"quorlan shm show", Given::database, {"shm", "show"}, 0, "magic 0xf012345c"},
    {"quorlan shm show", Given::nothing, {"shm", "show"}, 1, "no shared database"},
    {"quorlan shm check", Given::database, {"shm", "check"}, 0, "heap sound"},
    {"quorlan shm check", Given::nothing, {"shm", "check"}, 1, "no shared database"},
    {"quorlan shm destroy", Given::database, {"shm", "destroy"}, 0, ""},
    {"quorlan shm destroy", Given::nothing, {"shm", "destroy"}, 1, "'quorlan shm create' makes it"},
    {"quorlan log show", Given::event, {"log", "show"}, 0, "\tLogin\t--\tE1\n"},
    {"quorlan log show", Given::nothing, {"log", "show"}, 1, "no shared database"},
    {"quorlan log rm INDEX...", Given::event, {"log", "rm", "0"}, 0, ""},
    {"quorlan log rm INDEX...", Given::event, {"log", "rm", "0", "999"}, 1,
     "no event at index 999 ('quorlan log show' lists them); none removed"},
    {"quorlan log rm INDEX...", Given::nothing, {"log", "rm", "0"}, 1, "no shared database"},
    {"quorlan log clear", Given::event, {"log", "clear"}, 0, ""},
    {"quorlan log clear", Given::nothing, {"log", "clear"}, 1, "no shared database"},
    {"quorlan demo [--keep]", Given::nothing, {"demo"}, 0, "checks passed"},
    // Without /usr/sbin on the search path the trap receiver cannot start.
    {"quorlan demo [--keep]", Given::nothing, {"demo"}, 1, "FAIL  2. receivers"},
};
// clang-format on

// Each row's cases: a done one, and a not-found one where the table says
// when; and no case runs a form the table does not hold.
TEST(CommandTable, EveryRowIsRunDoneAndNotFound) {
  const auto rows = readme_rows();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    // Both flags gather over the whole case table, so a row may have several cases in any order. A
    // case with status 2, a refused command line, counts for neither.
    bool done = false, not_found = false;
    for (const Case& c : kCases) {
      done = done || (c.form == row.form && c.status == 0);
      not_found = not_found || (c.form == row.form && c.status == 1);
    }
    EXPECT_TRUE(done) << row.form;
    // This works both ways: a row with a dash must have no case with status 1, and a row with
    // anything else must have at least one.
    EXPECT_EQ(not_found, row.not_found != "—") << row.form << ": " << row.not_found;
  }
  // The reverse check: a case whose form was mistyped, or whose row was reworded in the README,
  // matches no row and is named here.
  for (const Case& c : kCases) {
    bool listed = false;
    for (const Row& row : rows) listed = listed || c.form == row.form;
    EXPECT_TRUE(listed) << c.form;
  }
}

class Runs : public testing::TestWithParam<Case> {};

// The comparisons rely on the order of the enumerators: Given::event passes all three tests and so
// makes the tree, the database and the event in turn. A new stage must be placed in the enum where
// it belongs in that order. A failed ASSERT leaves this function only, not the test that called
// it.
void give(Given given) {
  if (given >= Given::tree) {
    // Four ports give the cases their ports 1 and 3, while port 9 is within the allowed range but
    // absent, as its not-found case needs.
    ASSERT_EQ(tool({"conf", "defaults", kRoot, "--ports", "4"}).status, 0);
  }
  if (given >= Given::database) {
    ASSERT_EQ(tool({"shm", "create"}).status, 0);
  }
  if (given >= Given::event) {
    // The log is reached through mylog only after shm_init has succeeded on the database created
    // just above.
    ASSERT_GE(shm_init(-1), 0);
    LogArea* log = static_cast<LogArea*>(static_cast<void*>(mylog));
    // The entry is cleared first, so whatever the text does not set is zero; the show case expects
    // exactly this entry as "Login", "--" and "E1". The count is set last, to match the one entry
    // at index 0.
    log->events[0] = LogFileEntry{};
    std::snprintf(log->events[0].text, sizeof log->events[0].text, "E1");
    log->event_state.count = 1;
  }
}

TEST_P(Runs, AsTheTableSays) {
  const Case& c = GetParam();
  give(c.given);
  if (c.status == 1 && c.args == Lines{"demo"}) ::setenv("PATH", "/usr/bin:/bin", 1);
  quorlan::testbed::RunResult r = tool(c.args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string& shown = c.status == 0 || c.args[0] == "demo" ? r.out : r.err;
  EXPECT_NE(shown.find(c.shows), std::string::npos) << "want: " << c.shows << "\n" << shown;
  // Every refusal is the program's own message, not a bare usage text.
  if (c.status != 0 && c.args[0] != "demo") {
    EXPECT_EQ(r.err.rfind("quorlan: ", 0), 0u) << r.err;
  }
}

// Test names may hold only letters, digits and underscores, and must differ. The cut to 40
// characters can make two argument lists alike, so the index in front keeps them apart: case 1,
// {"help", "log"}, becomes "1_helplog".
std::string name_of(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const auto& a : info.param.args)
    for (char ch : a) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return std::to_string(info.index) + "_" + name.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs, testing::ValuesIn(kCases), name_of);

}  // namespace
