// `quorlan demo`: the road of one port connection through the library, run
// inside the private namespace sandbox against real receivers. What the
// demo_*.cpp files share.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testbed/smtp_sink.h"
#include "testbed/syslog_receiver.h"
#include "testbed/trap_receiver.h"

namespace quorlan::tool::demo {

// The road's fixed facts: the port it uses, its people and its addresses.
inline constexpr int kPort = 1;
inline constexpr int kBoardPorts = 4;
inline constexpr const char* kPortName = "lab-router";
inline constexpr const char* kUnitName = "demo-unit";
inline constexpr const char* kUnitAddress = "127.0.0.1";
inline constexpr const char* kDirectUser = "alice";  // on the port's user list
inline constexpr const char* kGroupUser = "bob";     // through access group 1
inline constexpr const char* kGroupName = "operators";
inline constexpr const char* kStranger = "mallory";  // on neither
inline constexpr const char* kRadiusUser = "carol";  // known only to the RADIUS server
inline constexpr const char* kConnectRecipient = "noc@example.test";
inline constexpr const char* kDisconnectRecipient = "oncall@example.test";
inline constexpr const char* kMailSender = "unit@example.test";
// The banner uses several escapes: %h host, %p port, %i unit address, %%.
inline constexpr const char* kBanner = "%h port %p (%i): authorised users only, 100%% logged";
inline constexpr const char* kBannerExpanded =
    "demo-unit port 001 (127.0.0.1): authorised users only, 100% logged";

// What the process brings in from outside the sandbox.
struct Options {
  int kept_dir = -1;  // directory for the records (--keep), or -1
};

// Files for --keep, written through a descriptor of a directory outside
// the sandbox (the sandbox's own files vanish with it).
class Keeper {
 public:
  explicit Keeper(int dir) : dir_(dir) {}
  void write(const std::string& name, const std::string& text) const;
  // Every file below `root`, as one file each ("ports/port1.cnf" becomes
  // "tree-ports-port1.cnf").
  void tree(const std::string& root) const;

 private:
  int dir_;
};

// The steps as they happen, and the report at the end.
class Report {
 public:
  // "== N. title"
  void step(const std::string& title);
  // An indented line of what is happening.
  void note(const std::string& text);
  // One expectation of the current step, kept for the report (which shows
  // each check once). Returns `ok`.
  bool check(const std::string& what, const std::string& expected, const std::string& got, bool ok);
  // An expectation that cannot be tried on this machine.
  void skip(const std::string& what, const std::string& why);
  // The report; 0 when every check passed, else 1.
  int finish(const Keeper& keeper);

 private:
  struct Entry {
    int step;
    std::string what, expected, got;
    enum { ok, failed, skipped } result;
  };
  int current_ = 0;
  std::vector<Entry> entries_;
  std::string log_;  // everything printed, for --keep
  void print(const std::string& line);
};

// The receivers of the road, all on the sandbox's loopback.
struct Receivers {
  std::unique_ptr<quorlan::testbed::SyslogReceiver> syslog;
  std::unique_ptr<quorlan::testbed::SmtpSink> smtp;
  std::unique_ptr<quorlan::testbed::TrapReceiver> traps;
};

// Step 1: the factory tree and the road's changes to it.
void write_tree(Report& report);
// Step 2 (after the receivers started): the tree points at them.
void point_tree_at(const Receivers& receivers, Report& report);
// Step 3: the shared database made from the tree; false when it failed.
bool create_database(Report& report);

// Step 4 and the end of step 8: port 1's serial line as a pty pair, with
// getty in login mode in a child process.
class Line {
 public:
  Line();
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Opens the pair, points port 1 at its slave, starts getty and reads the
  // banner from the master side.
  void open(Report& report, const Keeper& keeper);
  // serial_close in the child; checks the line's settings came back.
  void close(Report& report);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Step 5.
void check_access(Report& report);
// Step 6 (event 0) and the start of step 8 (event 2).
void notify(Receivers& receivers, int event, size_t mails_before, Report& report,
            const Keeper& keeper);
// Step 7.
void log_events(Receivers& receivers, Report& report, const Keeper& keeper);

// Whether `program` is on the search path or in /usr/sbin or /sbin (where
// the system's servers are, also for a user whose path lacks them).
bool installed(const char* program);

// The packages the road needs and this machine lacks ("msmtp", "snmp",
// ...), found by the programs and the module they bring; empty when none.
std::vector<std::string> missing_packages();

// The whole road inside the sandbox; the process's exit status.
int run_road(const Options& options);

// A short printable form of a received text (control characters escaped).
std::string printable(const std::string& text);

}  // namespace quorlan::tool::demo
