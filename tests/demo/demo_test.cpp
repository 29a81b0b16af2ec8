// `quorlan demo` end to end: the program runs the whole road in a sandbox of
// its own and its report says what each receiver got.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "build_config.h"
#include "testbed/util.h"
#include "tests/support/tool_path.h"

namespace {

// The report's verdict lines that show the road's facts arrived.
const char* const kArrived[] = {
    " ok    3. port 1 record",
    " ok    4. getty in login mode",
    " ok    4. banner on the far side of the line",
    " ok    5. check_users alice, on the port's user list",
    " ok    5. check_users bob, member of access group 1 (operators)",
    " ok    5. check_users mallory, on neither",
    " ok    6. mail at the SMTP receiver",
    " ok    6. trap at snmptrapd",
    " ok    7. syslog: login event",
    " ok    7. syslog: humidity reading",
    " ok    7. data log",
    " ok    7. event log",
    " ok    8. mail at the SMTP receiver",
    " ok    8. trap at snmptrapd",
    " ok    8. serial_close restores the line",
};

// What reached the far side of the line and the receivers, as the report
// quotes it.
const char* const kReceived[] = {
    "got:      demo-unit port 001 (127.0.0.1): authorised users only, 100% logged\\n",
    "got:      from unit@example.test to noc@example.test: User alice Connected to Port "
    "1(lab-router)",
    "got:      from unit@example.test to oncall@example.test: Port 1(lab-router) Disconnected",
    "got:      OID: .1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT ".1.1.5.20.2, port INTEGER: 1",
    "\\tTemperature\\t23.5C\\tRack inlet\\r\\n",
    "got:      38400 bit/s 8N1, canonical with echo (every flag as before)",
};

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

TEST(Demo, EverythingArrivesAndTheRecordsAreKept) {
  qtest::RunResult r = qtest::run({qtest::tool_path(), "demo", "--keep"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : kArrived)
    EXPECT_NE(r.out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  for (const char* text : kReceived) EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;

  // The verdict, and whether the RADIUS step could run here.
  const std::string verdict = r.out.substr(0, r.out.rfind("\ndemo: records kept in "));
  const bool radius = qtest::exists("/usr/sbin/freeradius");
  const std::regex all(radius ? "demo: ([0-9]+) of \\1 checks passed"
                              : "demo: ([0-9]+) of \\1 checks passed, 1 skipped");
  EXPECT_TRUE(std::regex_match(last_line(verdict), all)) << last_line(verdict);

  const std::string kept = last_line(r.out).substr(std::string("demo: records kept in ").size());
  EXPECT_EQ(qtest::read_file(kept + "/banner.txt").value_or(""),
            "demo-unit port 001 (127.0.0.1): authorised users only, 100% logged\n");
  EXPECT_NE(qtest::read_file(kept + "/mail-1.eml").value_or("").find("Connected to Port 1"),
            std::string::npos);
  EXPECT_NE(qtest::read_file(kept + "/tree-ports-port1.cnf").value_or("").find(
                "port->configuration->access_list->user_name0=alice"),
            std::string::npos);
  const std::string report = qtest::read_file(kept + "/report.txt").value_or("");
  EXPECT_EQ(last_line(report), last_line(verdict));
  EXPECT_FALSE(qtest::exists(kept + "/../stage")) << "the stage is removed";
  qtest::remove_tree(kept + "/..");
}

TEST(Demo, UnknownOptionIsAUsageError) {
  qtest::RunResult r = qtest::run({qtest::tool_path(), "demo", "--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: quorlan demo [--keep]"), std::string::npos) << r.err;
}

}  // namespace
