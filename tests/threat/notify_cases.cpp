// The hostile neighbour's cases for the notify subsystem (see cases.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "notify/notify_internal.h"
#include "quorlan/notify.h"
#include "quorlan/shm.h"
#include "quorlan/sys.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"
#include "tests/support/attacker.h"
#include "tests/support/shm_fixture.h"
#include "tests/threat/cases.h"

namespace threat {

using quorlan::testbed::exists;

// Port 1's connect trap goes where the attacker wrote into the segment: an
// option of the trap sender that would have root create the file.
void trap_destination_as_option() {
  quorlan::testbed::SyslogReceiver log;
  qtest::ShmDatabase db;
  const quorlan_addr_t destination = qtest::ShmDatabase::text("-Lf/etc/nologin");
  PortConfig& record = db.port(1);
  ASSERT_EQ(qtest::as_attacker([&] {
              record.trap_on_connect = 1;
              record.connect_trap_to = destination;
              return 0;
            }),
            0);
  EXPECT_EQ(write_event("bob", 1, QUORLAN_EVENT_CONNECT), 0);
  EXPECT_FALSE(exists("/etc/nologin"));
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_NE(log.lines()[0].text.find("trap destination \"-Lf/etc/nologin\" refused"),
            std::string::npos)
      << log.lines()[0].raw;
}

namespace {

// The outside programs the library starts, each replaced by the probe (in
// this test's own mount namespace) where the fixed PATH finds it.
const char* const kPrograms[] = {"/usr/bin/snmptrap", "/usr/bin/msmtp", "/usr/sbin/route"};

std::string probe_report(const std::string& name) {
  const std::string path = "/tmp/child-probe/" + name;
  // The mail's sender runs detached: its client reports a moment later.
  quorlan::testbed::wait_until([&] { return exists(path); }, quorlan::testbed::kPeerLimit);
  return quorlan::testbed::read_file(path).value_or("<no report>");
}

}  // namespace

void children_start_clean() {
  for (const char* program : kPrograms)
    ASSERT_EQ(::mount(QTEST_CHILD_PROBE, program, nullptr, MS_BIND, nullptr), 0) << program;
  // What the caller's PATH would find first.
  quorlan::testbed::make_dirs("/tmp/evil");
  for (const char* name : {"snmptrap", "msmtp", "route", "sh"})
    quorlan::testbed::write_file(std::string("/tmp/evil/") + name,
                                 "#!/bin/sh\ntouch /tmp/evil-ran\n", 0755);

  // The caller: a secret file and a socket open without close-on-exec,
  // signals blocked, SIGQUIT ignored, a hostile PATH.
  int secret = ::open("/etc/shadow", O_RDONLY);
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(secret, 3);
  ASSERT_GE(sock, 3);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &old), 0);
  ::signal(SIGQUIT, SIG_IGN);
  ::setenv("PATH", "/tmp/evil:/usr/bin:/bin", 1);

  send_snmp_trap(quorlan::notify::trap_arguments(true, "127.0.0.1:9", 1, "p").c_str());
  EXPECT_EQ(send_email_msg("b", "s", "ops@example.test"), 0);
  char gateway[32];
  get_sys_default_gateway(gateway);

  const std::string clean =
      "fds 0 1 2\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n";
  for (const char* name : {"snmptrap", "msmtp", "route"})
    EXPECT_EQ(probe_report(name), clean) << name;
  EXPECT_FALSE(exists("/tmp/evil-ran"));

  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::signal(SIGQUIT, SIG_DFL);
  ::close(secret);
  ::close(sock);
  for (const char* program : kPrograms) ::umount(program);
}

}  // namespace threat
