// write_event: what a port's record asks for reaches a real SMTP receiver
// and a real trap receiver, and nothing else goes out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "build_config.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "quorlan/shm.h"
#include "testbed/smtp_sink.h"
#include "testbed/trap_receiver.h"
#include "testbed/util.h"
#include "tests/support/shm_fixture.h"

namespace {

// The fixture's tests fill port records in a test database, call write_event and compare what two
// local receivers collected. The two ways out are set up in different places: the mail server
// comes from ipconf.cnf, where SetUp writes the sink's port, while the trap address stands in the
// port record, where all_on puts it. Delivery takes time, so a test waits for a count before it
// reads a mail or trap by index.
const std::string kArc = ".1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT;

class WriteEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    quorlan::testbed::make_dirs("/tmp/cnf/.cnf/network");
    const std::string file = "/tmp/cnf/.cnf/network/ipconf.cnf";
    write_conf(file.c_str(), "network->server->smtp->mode", "0");
    write_conf(file.c_str(), "network->server->smtp->primary_server", "127.0.0.1");
    write_conf(file.c_str(), "network->server->smtp->port", std::to_string(sink.port()).c_str());
    write_conf(file.c_str(), "network->server->smtp->mail_address", "unit@example.test");
  }

  // Port `p` with every notification on and somewhere to go.
  PortConfig& all_on(int p, const std::string& name = "lab-router") {
    PortConfig& r = db.cfg().ports[p];
    r.number = p;
    r.name = text(name);
    r.mail_on_connect = r.mail_on_disconnect = r.trap_on_connect = r.trap_on_disconnect = 1;
    r.connect_mail_to = text("in@example.test");
    r.disconnect_mail_to = text("out@example.test");
    r.connect_trap_to = r.disconnect_trap_to = text(traps.address());
    return r;
  }

  static quorlan_addr_t text(const std::string& s) { return qtest::ShmDatabase::text(s.c_str()); }
  static int write(const char* user, int port, int event) { return write_event(user, port, event); }

  // Nothing more than `mails` mails and `n` traps arrived.
  bool quiet(size_t mails, size_t n) {
    // Waiting for one more than expected turns the timeout into the proof: quiet(1, 1) is true
    // only if no second mail comes within 500 ms and then no second trap within 100 ms. The counts
    // run from the start of the test, so earlier messages must be included.
    return !sink.wait_for(mails + 1, std::chrono::milliseconds(500)) &&
           !traps.wait_for(n + 1, std::chrono::milliseconds(100));
  }

  static std::string subject(const quorlan::testbed::SmtpMail& m) {
    // The skipped 8 characters are the length of "Subject:". The text ends at the space that the
    // sent mail carries before its line end, so that space is not part of the result.
    size_t at = m.data.find("Subject:");
    return at == std::string::npos ? "<none>"
                                   : m.data.substr(at + 8, m.data.find(" \r\n", at) - at - 8);
  }

  qtest::ShmDatabase db;
  quorlan::testbed::SmtpSink sink;
  quorlan::testbed::TrapReceiver traps{QUORLAN_TRAP_COMMUNITY};
};

TEST_F(WriteEvent, ConnectWithUserSendsMailThenTrap) {
  all_on(3);
  EXPECT_EQ(write("bob", 3, QUORLAN_EVENT_CONNECT), 0);
  ASSERT_TRUE(sink.wait_for(1));
  ASSERT_TRUE(traps.wait_for(1));
  auto m = sink.mails()[0];
  EXPECT_EQ(m.to, std::vector<std::string>{"in@example.test"});
  EXPECT_EQ(subject(m), "User bob Connected to Port 3(lab-router)");
  EXPECT_NE(m.data.find("\r\n\r\n User bob Connected to Port 3(lab-router) \r\n"),
            std::string::npos)
      << m.data;
  auto t = traps.traps()[0];
  // This object is the standard snmpTrapOID.0, which says which trap was sent: here the one ending
  // in 20.1 for a connect, in the next test 20.2 for a disconnect.
  EXPECT_EQ(t.value(".1.3.6.1.6.3.1.1.4.1.0"), "OID: " + kArc + ".1.1.5.20.1");
  EXPECT_EQ(t.value(kArc + ".1.1.5.21.1"), "INTEGER: 3");
  EXPECT_EQ(quorlan::testbed::string_value(t.value(kArc + ".1.1.5.21.2")), "lab-router");
  EXPECT_TRUE(quiet(1, 1));
}

TEST_F(WriteEvent, ConnectWithoutUserAndDisconnect) {
  all_on(5);
  EXPECT_EQ(write(nullptr, 5, QUORLAN_EVENT_CONNECT), 0);
  // The first mail is awaited before the second event, so that mails[0] is surely the one for the
  // connect.
  ASSERT_TRUE(sink.wait_for(1));
  EXPECT_EQ(write("bob", 5, QUORLAN_EVENT_DISCONNECT), 0);
  ASSERT_TRUE(sink.wait_for(2));
  ASSERT_TRUE(traps.wait_for(2));
  auto mails = sink.mails();
  EXPECT_EQ(subject(mails[0]), "User Connected to Port 5");
  EXPECT_EQ(subject(mails[1]), "Port 5(lab-router) Disconnected");
  EXPECT_EQ(mails[1].to, std::vector<std::string>{"out@example.test"});
  EXPECT_EQ(traps.traps()[1].value(".1.3.6.1.6.3.1.1.4.1.0"), "OID: " + kArc + ".1.1.5.20.2");
}

TEST_F(WriteEvent, NothingWithoutFlagOrRecipient) {
  // Two events cover four reasons for silence: connect has an empty mail address and its trap flag
  // off, disconnect has a mail address of 0 and an empty trap address.
  PortConfig& r = all_on(2);
  r.connect_mail_to = text("");
  r.disconnect_mail_to = 0;
  r.trap_on_connect = 0;
  r.disconnect_trap_to = text("");
  EXPECT_EQ(write("bob", 2, QUORLAN_EVENT_CONNECT), 0);
  EXPECT_EQ(write("bob", 2, QUORLAN_EVENT_DISCONNECT), 0);
  EXPECT_TRUE(quiet(0, 0));
}

TEST_F(WriteEvent, OtherEventsAndPortsSendNothing) {
  // Record 0 is filled in as well, so port 0 stays silent because of its number and not for want
  // of a recipient.
  all_on(0);
  all_on(1);
  all_on(QUORLAN_MAX_PORTS);
  for (int event : {1, 3, -1}) EXPECT_EQ(write("bob", 1, event), 0);
  for (int port : {0, -1, QUORLAN_MAX_PORTS + 1}) EXPECT_EQ(write("bob", port, 0), 0);
  EXPECT_TRUE(quiet(0, 0));
  EXPECT_EQ(write("bob", QUORLAN_MAX_PORTS, 0), 0) << "the last record is a port";
  EXPECT_TRUE(traps.wait_for(1));
}

// No database is created here, so there is no port record to read; the call still returns 0.
TEST(WriteEventUnattached, SendsNothing) {
  quorlan::testbed::SmtpSink sink;
  quorlan::testbed::TrapReceiver traps{QUORLAN_TRAP_COMMUNITY};
  EXPECT_EQ(write_event("bob", 1, QUORLAN_EVENT_CONNECT), 0);
  EXPECT_FALSE(sink.wait_for(1, std::chrono::milliseconds(300)));
  EXPECT_FALSE(traps.wait_for(1, std::chrono::milliseconds(100)));
}

TEST_F(WriteEvent, HostilePortNameArrivesLiterally) {
  const std::string name = "it's \"$(touch /tmp/pwned)\" `id`\nnext";
  all_on(4, name);
  EXPECT_EQ(write("bob", 4, QUORLAN_EVENT_DISCONNECT), 0);
  ASSERT_TRUE(traps.wait_for(1));
  ASSERT_TRUE(sink.wait_for(1));
  // The trap keeps the line end inside the name, while the mail's subject gets a space in its
  // place.
  EXPECT_EQ(quorlan::testbed::string_value(traps.traps()[0].value(kArc + ".1.1.5.21.2")), name);
  EXPECT_EQ(subject(sink.mails()[0]),
            "Port 4(it's \"$(touch /tmp/pwned)\" `id` next) Disconnected");
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/pwned"));
}

TEST_F(WriteEvent, LongTextsAreCutAtTheMessageBuffer) {
  all_on(6, std::string(500, 'n'));
  PortConfig& r = db.cfg().ports[6];
  r.trap_on_connect = 0;
  EXPECT_EQ(write("bob", 6, QUORLAN_EVENT_CONNECT), 0);
  ASSERT_TRUE(sink.wait_for(1));
  // The text before the name has 29 characters, so 382 of the 500 letters fit into the 411 and the
  // closing bracket is lost.
  EXPECT_EQ(subject(sink.mails()[0]),
            ("User bob Connected to Port 6(" + std::string(500, 'n')).substr(0, 411));
}

}  // namespace
