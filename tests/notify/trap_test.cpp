// send_snmp_trap and the port trap's argument text, against a real trap
// receiver on loopback.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "build_config.h"
#include "notify/notify_internal.h"
#include "quorlan/notify.h"
#include "testbed/trap_receiver.h"
#include "testbed/util.h"

namespace {

// These tests build argument text with trap_arguments, hand it to send_snmp_trap, and compare what
// a local receiver decoded with what went in; others check only the text, the returned status or
// the destination check. The receiver is constructed before the send because its address goes into
// the arguments. The result of send_snmp_trap is read as a wait status, so 0 means a normal exit
// with code 0.
const std::string kArc = ".1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT;

TEST(Trap, ConnectAndDisconnectCarryTheirOidAndBothVarbinds) {
  quorlan::testbed::TrapReceiver receiver(QUORLAN_TRAP_COMMUNITY);
  using quorlan::notify::trap_arguments;
  EXPECT_EQ(send_snmp_trap(trap_arguments(true, receiver.address(), 7, "lab-router").c_str()), 0);
  EXPECT_EQ(send_snmp_trap(trap_arguments(false, receiver.address(), 12, "").c_str()), 0);
  // A v2c trap is not acknowledged, so a sender's status of 0 does not prove arrival. Waiting
  // comes before traps(), and the size assertion guards the indexing below.
  ASSERT_TRUE(receiver.wait_for(2));
  auto traps = receiver.traps();
  ASSERT_EQ(traps.size(), 2u);
  EXPECT_EQ(traps[0].community, QUORLAN_TRAP_COMMUNITY);
  // This is the standard snmpTrapOID.0 varbind, which carries the trap's identity: true gives the
  // OID ending in 20.1, false the one ending in 20.2.
  EXPECT_EQ(traps[0].value(".1.3.6.1.6.3.1.1.4.1.0"), "OID: " + kArc + ".1.1.5.20.1");
  EXPECT_EQ(traps[0].value(kArc + ".1.1.5.21.1"), "INTEGER: 7");
  EXPECT_EQ(quorlan::testbed::string_value(traps[0].value(kArc + ".1.1.5.21.2")), "lab-router");
  EXPECT_EQ(traps[1].value(".1.3.6.1.6.3.1.1.4.1.0"), "OID: " + kArc + ".1.1.5.20.2");
  EXPECT_EQ(traps[1].value(kArc + ".1.1.5.21.1"), "INTEGER: 12");
  // An empty port name still has its varbind, holding an empty string.
  EXPECT_EQ(quorlan::testbed::string_value(traps[1].value(kArc + ".1.1.5.21.2")), "");
}

TEST(Trap, HostilePortNamesArriveLiterally) {
  quorlan::testbed::TrapReceiver receiver(QUORLAN_TRAP_COMMUNITY);
  // Each name holds something a shell would expand, split on, strip or take as quoting; the one
  // ending in a backslash could otherwise swallow a closing quote.
  const std::string names[] = {
      "say \"hi\" there",
      "it's",
      "$(touch /tmp/pwned)",
      "`touch /tmp/pwned`",
      "${HOME} $0 $$",
      "a;touch /tmp/pwned",
      "two\nlines",
      "back\\slash\\",
      "  edge blanks  ",
      "'",
      "\t*?[x]~ | & > /tmp/pwned",
  };
  for (const auto& name : names)
    EXPECT_EQ(
        send_snmp_trap(quorlan::notify::trap_arguments(true, receiver.address(), 1, name).c_str()),
        0)
        << name;
  ASSERT_TRUE(receiver.wait_for(std::size(names)));
  auto traps = receiver.traps();
  ASSERT_EQ(traps.size(), std::size(names));
  // Matching by index relies on arrival in sending order; each send returns its sender's status
  // before the next begins.
  for (size_t i = 0; i < traps.size(); ++i)
    EXPECT_EQ(quorlan::testbed::string_value(traps[i].value(kArc + ".1.1.5.21.2")), names[i]);
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/pwned"));
}

TEST(Trap, HostileDestinationStaysOneArgument) {
  std::string args =
      quorlan::notify::trap_arguments(true, "127.0.0.1:162; touch /tmp/pwned", 1, "p");
  int status = send_snmp_trap(args.c_str());
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "no such destination";
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/pwned"));
}

TEST(Trap, ValuesAfterTheOptionsAreNeverOptions) {
  // The sender's option that writes its log to a file, as destination and as
  // port name: both are operands after "--".
  quorlan::testbed::TrapReceiver receiver(QUORLAN_TRAP_COMMUNITY);
  using quorlan::notify::trap_arguments;
  int status = send_snmp_trap(trap_arguments(true, "-Lf/tmp/as-destination", 1, "p").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "no such host";
  EXPECT_EQ(send_snmp_trap(trap_arguments(true, receiver.address(), 1, "-Lf/tmp/as-name").c_str()),
            0);
  // Only the second send has a reachable destination, so one trap is expected and it is the first
  // entry.
  ASSERT_TRUE(receiver.wait_for(1));
  EXPECT_EQ(quorlan::testbed::string_value(receiver.traps()[0].value(kArc + ".1.1.5.21.2")),
            "-Lf/tmp/as-name");
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/as-destination"));
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/as-name"));
}

TEST(Trap, DestinationIsAHostOrAnAddress) {
  struct Case {
    const char* destination;
    bool valid;
  };
  // Ports run from 1 to 65535 with nothing after the digits, so 0, 65536 and 162x fail. Brackets
  // take IPv6 addresses only, and a bare ::1 is not split into host and port.
  const Case cases[] = {
      {"10.0.0.9", true},
      {"127.0.0.1:1162", true},
      {"manager.example.test", true},
      {"manager.example.test.", true},
      {"UDP:manager:162", true},
      {"tcp:10.0.0.9", true},
      {"udp6:[fe80::2d0:b7ff:fe21:c6c0]", true},
      {"tcpipv6:[::1]:1611", true},
      {"::1", true},
      {"-Lf/etc/nologin", false},
      {"-v1", false},
      {"", false},
      {"unix:/tmp/socket", false},
      {"tls:manager:10161", false},
      {"manager -Lf/x", false},
      {"a..b", false},
      {"-manager", false},
      {"manager-", false},
      {"manager:", false},
      {"manager:0", false},
      {"manager:65536", false},
      {"manager:162x", false},
      {"[::1", false},
      {"[10.0.0.9]", false},
      {"udp:", false},
      {"udp:-Lf/x", false},
      {"host\nname", false},
      {"host;touch", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quorlan::notify::valid_trap_destination(c.destination), c.valid) << c.destination;
  EXPECT_FALSE(quorlan::notify::valid_trap_destination(std::string(64, 'a')));  // a label's limit
  EXPECT_TRUE(quorlan::notify::valid_trap_destination(std::string(63, 'a')));
}

TEST(Trap, ReportsTheSendersStatus) {
  int status = send_snmp_trap("-v2c");  // no destination: the sender fails
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  // Null yields no exit status to decode, so only a nonzero result is required.
  EXPECT_NE(send_snmp_trap(nullptr), 0);
}

TEST(Trap, ArgumentText) {
  // The quote in p'1 closes the quoted text, adds an escaped quote and reopens it, giving
  // 'p'\''1'. The empty '' after the destination holds an operand's place; without it the trap OID
  // would move into that position.
  EXPECT_EQ(quorlan::notify::trap_arguments(false, "10.0.0.9", 3, "p'1"),
            " -v2c -m: -c '" QUORLAN_TRAP_COMMUNITY "' -- '10.0.0.9' '' " + kArc + ".1.1.5.20.2 " +
                kArc + ".1.1.5.21.1 i 3 " + kArc + ".1.1.5.21.2 s 'p'\\''1'");
}

}  // namespace
