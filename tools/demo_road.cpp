// The road of one port connection, step by step, inside the sandbox.
#include <cstdio>
#include <exception>
#include <memory>

#include "build_config.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {
namespace {

bool start_receivers(Receivers& r, Report& report) {
  report.step("Receivers on the sandbox's loopback");
  try {
    r.syslog = std::make_unique<quorlan::testbed::SyslogReceiver>("/dev/log");
    report.check("syslog receiver", "on /dev/log", "listening on /dev/log", true);
    r.smtp = std::make_unique<quorlan::testbed::SmtpSink>();
    report.check("SMTP receiver", "on 127.0.0.1",
                 "listening on 127.0.0.1:" + std::to_string(r.smtp->port()), true);
    r.traps = std::make_unique<quorlan::testbed::TrapReceiver>(QUORLAN_TRAP_COMMUNITY);
    report.check("snmptrapd", "on 127.0.0.1, community of this build",
                 "listening on " + r.traps->address(), true);
  } catch (const std::exception& e) {
    report.check("receivers", "started", e.what(), false);
    return false;
  }
  return true;
}

// The order matters: the receivers must be listening before point_tree_at can write their
// addresses, and the tree must be complete before create_database reads it. The early returns
// still go through finish, which gives 1 because a failed check has been recorded by then.
int road(const Options& options, Report& report) {
  const Keeper keeper(options.kept_dir);
  Receivers receivers;
  write_tree(report);
  if (!start_receivers(receivers, report)) return report.finish(keeper);
  point_tree_at(receivers, report);
  // Copied only now, so the kept tree includes the receivers' addresses.
  keeper.tree(QUORLAN_CNF_ROOT);
  if (!create_database(report)) return report.finish(keeper);

  Line line;
  line.open(report, keeper);
  check_access(report);

  report.step("Connect: the notifications port 1 asks for");
  notify(receivers, QUORLAN_EVENT_CONNECT, 0, report, keeper);
  log_events(receivers, report, keeper);

  report.step("Disconnect: notifications, and the line restored");
  notify(receivers, QUORLAN_EVENT_DISCONNECT, 1, report, keeper);
  line.close(report);
  return report.finish(keeper);
}

}  // namespace

// The report lives outside the try block so that its entries survive when an exception unwinds
// road.
int run_road(const Options& options) {
  Report report;
  try {
    return road(options, report);
  } catch (const std::exception& e) {
    // The report still says what was done before the road stopped.
    report.check("the road went on to its end", "every step run", e.what(), false);
    // The Keeper inside road is gone after unwinding, so a new one is made for report.txt. The
    // failed check above makes the result 1.
    return report.finish(Keeper(options.kept_dir));
  }
}

}  // namespace quorlan::tool::demo
