// `quorlan demo` end to end: the program runs the whole road in a sandbox of
// its own and its report says what each receiver got.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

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

// The record directories of --keep below /var/tmp.
std::vector<std::string> kept_dirs() {
  std::vector<std::string> dirs;
  for (const auto& name : quorlan::testbed::list_dir("/var/tmp"))
    if (name.rfind("quorlan-demo.", 0) == 0) dirs.push_back(name);
  return dirs;
}

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

TEST(Demo, EverythingArrivesAndTheRecordsAreKept) {
  quorlan::testbed::RunResult r = quorlan::testbed::run({qtest::tool_path(), "demo", "--keep"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : kArrived)
    EXPECT_NE(r.out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  for (const char* text : kReceived) EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  // Each check stands once, in the report; the command shown works as shown.
  for (const char* line : kArrived) {
    const size_t first = r.out.find(line);
    EXPECT_EQ(r.out.find(line, first + 1), std::string::npos) << "twice: " << line;
  }
  EXPECT_NE(r.out.find("   quorlan conf defaults /tmp/cnf/.cnf --ports 4\n"), std::string::npos);
  quorlan::testbed::RunResult again = quorlan::testbed::run(
      {qtest::tool_path(), "conf", "defaults", "/tmp/demo-again", "--ports", "4"});
  EXPECT_EQ(again.status, 0) << again.err;

  // The verdict, and whether the RADIUS step could run here.
  const std::string verdict = r.out.substr(0, r.out.rfind("\ndemo: records kept in "));
  const bool radius = quorlan::testbed::exists("/usr/sbin/freeradius");
  const std::regex all(radius ? "demo: ([0-9]+) of \\1 checks passed"
                              : "demo: ([0-9]+) of \\1 checks passed, 1 skipped");
  EXPECT_TRUE(std::regex_match(last_line(verdict), all)) << last_line(verdict);

  const std::string kept = last_line(r.out).substr(std::string("demo: records kept in ").size());
  EXPECT_EQ(quorlan::testbed::read_file(kept + "/banner.txt").value_or(""),
            "demo-unit port 001 (127.0.0.1): authorised users only, 100% logged\n");
  EXPECT_NE(
      quorlan::testbed::read_file(kept + "/mail-1.eml").value_or("").find("Connected to Port 1"),
      std::string::npos);
  EXPECT_NE(quorlan::testbed::read_file(kept + "/tree-ports-port1.cnf")
                .value_or("")
                .find("port->configuration->access_list->user_name0=alice"),
            std::string::npos);
  const std::string report = quorlan::testbed::read_file(kept + "/report.txt").value_or("");
  EXPECT_EQ(last_line(report), last_line(verdict));
  quorlan::testbed::remove_tree(kept);
}

// A user whose home lies below /var (a directory the sandbox covers) on a
// machine where only user namespaces make the sandbox.
TEST(Demo, RunsAsAnotherUserWithAHomeBelowVar) {
  const std::string map = quorlan::testbed::read_file("/proc/self/uid_map").value_or("");
  if (map.find("4294967295") == std::string::npos)
    GTEST_SKIP() << "needs real root to become another user";
  quorlan::testbed::make_dirs("/var/lib/demo-home");
  ASSERT_EQ(::chown("/var/lib/demo-home", 65534, 65534), 0);
  const std::vector<std::string> as_user = {"setpriv",
                                            "--reuid=65534",
                                            "--regid=65534",
                                            "--clear-groups",
                                            "env",
                                            "HOME=/var/lib/demo-home",
                                            "TMPDIR=/var/lib/demo-home"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> argv = as_user;
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  };
  // Where this user may not make a user namespace (a chroot, a sysctl), the
  // demonstration says so instead.
  const bool userns = quorlan::testbed::run(with({"unshare", "--user", "true"})).status == 0;
  const auto kept_before = kept_dirs();
  quorlan::testbed::RunResult r =
      quorlan::testbed::run(with({qtest::tool_path(), "demo", "--keep"}));
  if (userns) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("checks passed"), std::string::npos) << r.out << r.err;
    quorlan::testbed::remove_tree(
        last_line(r.out).substr(std::string("demo: records kept in ").size()));
  } else {
    // A run that could not start keeps nothing.
    EXPECT_EQ(kept_dirs(), kept_before);
    EXPECT_NE(r.out.find("demo: nothing to keep"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("quorlan: demo: cannot set up the private sandbox: cannot enter new "
                          "namespaces: Operation not permitted (this user may not create user "
                          "namespaces",
                          0),
              0u)
        << r.err;
  }
}

// Without the receivers and clients the package recommends, the program
// names their packages and starts nothing.
TEST(Demo, MissingPackagesAreNamed) {
  const auto kept_before = kept_dirs();
  quorlan::testbed::RunResult r =
      quorlan::testbed::run({"env", "PATH=/nonexistent", qtest::tool_path(), "demo", "--keep"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quorlan: demo: the demonstration's receivers and clients are not installed: msmtp "
            "snmp (the package recommends them; install them with 'apt-get install msmtp "
            "snmp')\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(kept_dirs(), kept_before);
}

// A run that cannot start (here: no process for the sandbox, the user's
// limit reached) leaves no directory of records behind.
TEST(Demo, KeepThatCannotStartLeavesNoDirectory) {
  const std::string map = quorlan::testbed::read_file("/proc/self/uid_map").value_or("");
  if (map.find("4294967295") == std::string::npos)
    GTEST_SKIP() << "needs real root to become another user";
  const std::string home = "/var/lib/demo-home";
  quorlan::testbed::make_dirs(home);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  const auto kept_before = kept_dirs();
  quorlan::testbed::RunResult r =
      quorlan::testbed::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                             "HOME=" + home, "TMPDIR=" + home,
                             // The leak checker's own thread could not start under the limit.
                             "ASAN_OPTIONS=detect_leaks=0", "prlimit", "--nproc=1",
                             qtest::tool_path(), "demo", "--keep"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("quorlan: fork: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "demo: nothing to keep: the demonstration did not start\n");
  EXPECT_EQ(kept_dirs(), kept_before);
  EXPECT_EQ(quorlan::testbed::list_dir(home), std::vector<std::string>{}) << "stage or records";
}

TEST(Demo, AStageThatCannotBeMadeIsNamed) {
  quorlan::testbed::RunResult r =
      quorlan::testbed::run({"env", "TMPDIR=/nonexistent", qtest::tool_path(), "demo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quorlan: cannot make the stage directory below /nonexistent: No such file or "
            "directory\n");
}

TEST(Demo, UnknownOptionIsAUsageError) {
  quorlan::testbed::RunResult r = quorlan::testbed::run({qtest::tool_path(), "demo", "--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: quorlan demo [--keep]"), std::string::npos) << r.err;
}

}  // namespace
