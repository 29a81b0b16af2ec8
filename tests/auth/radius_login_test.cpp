// radius_login against two real RADIUS servers on 127.0.0.1 and 127.0.0.2,
// and the local accounts it leaves behind.
#include <gtest/gtest.h>

#include <crypt.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "auth/radius_internal.h"
#include "quorlan/auth.h"
#include "testbed/radius_server.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"
#include "tests/auth/accounts_fixture.h"
#include "tests/support/capture.h"

namespace {

using namespace accounts_test;

// Each test fills a RadiusServerSettings record, starts the test servers it needs, calls
// radius_login or radius_login_realm, and then reads the passwd and shadow texts supplied by the
// AccountFiles fixture. Four results are told apart: 0 for an accepted login, 1 when no believable
// reply came, 2 for a reject, and -1 when arguments or setup stop the login. The names a server
// recorded show what was really sent, and to whom. The servers and the settings share this one
// secret, so a reply can be verified unless a test changes it.
const char kSecret[] = "s3cret-shared";

// alice: admin with the configuration menu; bob: no vendor attributes;
// root: a user the server accepts but the unit never changes.
const std::string kUsers1 =
    "alice Cleartext-Password := \"wonder\"\n\tQuorlan-Group = 0,\n\tQuorlan-Shell = 1\n"
    "bob Cleartext-Password := \"builder\"\n"
    "root Cleartext-Password := \"toor\"\n"
    "carol@corp.example Cleartext-Password := \"realm-pw\"\n"
    "dave@other.example Cleartext-Password := \"other-pw\"\n"
    "long Cleartext-Password := \"" +
    std::string(112, 'p') + "\"\n";
// The second server knows a user the first rejects.
const std::string kUsers2 = "erin Cleartext-Password := \"second\"\n\tQuorlan-Group = 0\n";

// Checks a clear password against the stored hash by hashing it again with that hash as the crypt
// setting, which reuses its salt. Comparing two stored hashes would not do, since equal passwords
// under different salts differ. The "$1$" prefix pins the MD5 scheme, so an entry with no such
// hash gives false. crypt may return null, so that is tested before the string comparison.
bool password_is(const std::string& name, const std::string& clear) {
  std::string hash = field(shadow_text(), name, 1);
  const char* again = ::crypt(clear.c_str(), hash.c_str());
  return hash.rfind("$1$", 0) == 0 && again && hash == again;
}

class RadiusLogin : public AccountFiles {
 protected:
  // The defaults match the addresses the tests start their servers on, so a test passes arguments
  // only to change an address or the wait. The timeout is narrowed to one byte and must stay
  // within 0 to 255.
  static RadiusServerSettings settings(const char* s1 = "127.0.0.1", const char* s2 = "127.0.0.2",
                                       int timeout = 2) {
    RadiusServerSettings s{};
    std::snprintf(s.server1, sizeof s.server1, "%s", s1);
    std::snprintf(s.server2, sizeof s.server2, "%s", s2);
    s.timeout = static_cast<uint8_t>(timeout);
    std::snprintf(s.secret, sizeof s.secret, "%s", kSecret);
    return s;
  }
};

// One accepted login and the account it must produce: gid is compared with passwd field 3 and
// shell with field 6, both counted from 0.
struct AcceptCase {
  const char* name;
  const char* user;
  const char* password;
  gid_t gid;
  const char* shell;
};

class RadiusAccept : public RadiusLogin, public ::testing::WithParamInterface<AcceptCase> {};

// Both servers run in each case, so a user missing from the first list is rejected there and can
// still be accepted by the second.
TEST_P(RadiusAccept, CreatesTheLocalAccount) {
  const auto& c = GetParam();
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  quorlan::testbed::RadiusServer second("127.0.0.2", kSecret, kUsers2);
  auto s = settings();
  EXPECT_EQ(radius_login(c.user, c.password, nullptr, &s), 0);
  EXPECT_EQ(field(passwd_text(), c.user, 3), std::to_string(c.gid));
  EXPECT_EQ(field(passwd_text(), c.user, 6), c.shell);
  EXPECT_TRUE(password_is(c.user, c.password)) << shadow_text();
}

// alice's reply carries group 0 and shell 1, giving the admin gid and quorlanconfig. bob's carries
// neither, giving the user gid and portmenu. erin's carries only the group, which shows that the
// two are settled separately: admin gid, but still portmenu.
INSTANTIATE_TEST_SUITE_P(Cases, RadiusAccept,
                         ::testing::Values(AcceptCase{"vendor_group_and_shell", "alice", "wonder",
                                                      kAdminGid, "/usr/sbin/quorlanconfig"},
                                           AcceptCase{"no_vendor_attributes", "bob", "builder",
                                                      kUserGid, "/usr/sbin/portmenu"},
                                           AcceptCase{"second_server_after_a_reject", "erin",
                                                      "second", kAdminGid, "/usr/sbin/portmenu"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An Accept that says nothing but its signature is logged as an empty reply,
// as it always was; one with the vendor attributes is not.
TEST_F(RadiusLogin, AcceptWithoutAttributesIsLogged) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  quorlan::testbed::SyslogReceiver syslog;
  auto s = settings();
  ASSERT_EQ(radius_login("alice", "wonder", nullptr, &s), 0);
  // This has to be checked before bob logs in, because his login does log a line and the silence
  // could no longer be credited to alice.
  EXPECT_TRUE(syslog.quiet_at(0));
  ASSERT_EQ(radius_login("bob", "builder", nullptr, &s), 0);
  // Stops the test if no line arrives, as lines()[0] below would then index an empty list.
  ASSERT_TRUE(syslog.wait_for(1));
  EXPECT_EQ(syslog.lines()[0].text, "Received is NULL!!!\r\n");
  // Severity 3 is "error" in the syslog numbering.
  EXPECT_EQ(syslog.lines()[0].severity(), 3);
}

TEST_F(RadiusLogin, RejectedEverywhereLeavesNoAccount) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  quorlan::testbed::RadiusServer second("127.0.0.2", kSecret, kUsers2);
  auto s = settings();
  EXPECT_EQ(radius_login("alice", "wrong", nullptr, &s), 2);
  // One request each: a reject moves the login on to the other server without a second try at the
  // same one.
  EXPECT_EQ(first.user_names(), std::vector<std::string>{"alice"});
  EXPECT_EQ(second.user_names(), std::vector<std::string>{"alice"});
  EXPECT_EQ(passwd_text(), kBasePasswd);
  EXPECT_EQ(shadow_text(), kBaseShadow);
}

// A server that does not sign its replies with a Message-Authenticator is
// heard only by a build that does not require one.
TEST_F(RadiusLogin, UnsignedServerCountsOnlyWhenSignaturesAreNotRequired) {
  namespace radius = quorlan::auth::radius;
  // The switch is process-wide, so its value is kept here and put back below. The checks in
  // between are EXPECTs, which let the test run on to the restore; a failing ASSERT would return
  // early and leave the switch changed for later tests.
  const bool before = radius::message_authenticator_required();
  quorlan::testbed::RadiusServer old_server("127.0.0.1", kSecret, kUsers1, false);
  // Both entries name the same server, so there is no second one to change the result, and the
  // one-second timeout keeps the unanswered login short.
  auto s = settings("127.0.0.1", "127.0.0.1", 1);
  radius::set_message_authenticator_required(true);
  EXPECT_EQ(radius_login("alice", "wonder", nullptr, &s), 1) << "no reply it could believe";
  EXPECT_EQ(passwd_text(), kBasePasswd);
  radius::set_message_authenticator_required(false);
  // A wrong password now gives 2 instead of 1, which proves that the unsigned reject is heard too,
  // not just the accept.
  EXPECT_EQ(radius_login("alice", "wrong", nullptr, &s), 2);
  EXPECT_EQ(radius_login("alice", "wonder", nullptr, &s), 0);
  radius::set_message_authenticator_required(before);
  EXPECT_EQ(field(passwd_text(), "alice", 3), std::to_string(kAdminGid));
  EXPECT_TRUE(password_is("alice", "wonder"));
}

// No server is started, so each try runs to its full wait. Were a timeout of 0 taken literally,
// the login would end far below the lower bound; counted as one second it takes about 4, with room
// on both sides for timer slack and a busy machine.
TEST_F(RadiusLogin, BothDownTwoAttemptsOfOneSecondWhenTimeoutIsZero) {
  auto s = settings("127.0.0.1", "127.0.0.2", 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(radius_login("alice", "wonder", nullptr, &s), 1);
  auto took = std::chrono::steady_clock::now() - start;
  // One second per try, two tries per server, two servers.
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_EQ(passwd_text(), kBasePasswd);
}

TEST_F(RadiusLogin, SecondAttemptDecidesTheResult) {
  quorlan::testbed::RadiusServer second("127.0.0.2", kSecret, kUsers2);
  auto s = settings("127.0.0.1", "127.0.0.2", 1);
  // Silence from the first server alone would give 1, so the 2 shows that the later answer
  // replaces the earlier result.
  EXPECT_EQ(radius_login("alice", "wonder", nullptr, &s), 2)
      << "the first server is down, the second rejects";
  EXPECT_EQ(radius_login("erin", "second", nullptr, &s), 0);
  EXPECT_TRUE(password_is("erin", "second"));
}

TEST_F(RadiusLogin, DefaultRealmOnlyForNamesWithoutAt) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  auto s = settings();
  using quorlan::auth::radius_login_realm;
  EXPECT_EQ(radius_login_realm("carol", "realm-pw", &s, "corp.example"), 0);
  EXPECT_EQ(radius_login_realm("dave@other.example", "other-pw", &s, "corp.example"), 0);
  EXPECT_EQ(radius_login_realm("bob", "builder", &s, ""), 0) << "an empty realm is none";
  // The names as sent, in login order: carol gains the realm, dave keeps his own, and bob stays
  // bare.
  EXPECT_EQ(first.user_names(),
            (std::vector<std::string>{"carol@corp.example", "dave@other.example", "bob"}));
  EXPECT_TRUE(password_is("carol", "realm-pw")) << "the account carries the name as given";
  EXPECT_TRUE(password_is("dave@other.example", "other-pw"));
  // No account may appear under the longer name that went to the server.
  EXPECT_EQ(field(passwd_text(), "carol@corp.example", 0), "<none>");
}

TEST_F(RadiusLogin, AcceptedRootChangesNothing) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  auto s = settings();
  // The login itself still succeeds; it is only the account files that stay as they were.
  EXPECT_EQ(radius_login("root", "toor", nullptr, &s), 0);
  EXPECT_EQ(passwd_text(), kBasePasswd);
  EXPECT_EQ(shadow_text(), kBaseShadow);
}

TEST_F(RadiusLogin, SecondLoginOnlyResetsThePassword) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  auto s = settings();
  ASSERT_EQ(radius_login("alice", "wonder", nullptr, &s), 0);
  // Both values are copied before the second login, so that the unchanged passwd text and the
  // changed hash can be told apart afterwards.
  const std::string passwd = passwd_text();
  const std::string hash = field(shadow_text(), "alice", 1);
  ASSERT_EQ(radius_login("alice", "wonder", nullptr, &s), 0);
  EXPECT_EQ(passwd_text(), passwd) << "not added again";
  EXPECT_NE(field(shadow_text(), "alice", 1), hash) << "a fresh hash with a fresh salt";
  EXPECT_TRUE(password_is("alice", "wonder"));
}

TEST_F(RadiusLogin, OverlongTextsAreRefusedNotCut) {
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  auto s = settings();
  // "long" has a password of 112 characters: 120 of them would be cut to
  // those 112 on the way and accepted, and the account would get all 120.
  EXPECT_EQ(radius_login("long", std::string(112, 'p').c_str(), nullptr, &s), 0);
  // One character over the accepted 112 is enough to be refused before anything is sent.
  EXPECT_EQ(radius_login("long", std::string(113, 'p').c_str(), nullptr, &s), -1);
  EXPECT_EQ(radius_login(std::string(254, 'n').c_str(), "pw", nullptr, &s), -1);
  // 241 characters, the "@" and the 12 of "corp.example" make 254, the same length that was
  // refused above as a plain name. The limit therefore applies to the name after the realm is
  // added.
  EXPECT_EQ(
      quorlan::auth::radius_login_realm(std::string(241, 'n').c_str(), "pw", &s, "corp.example"),
      -1)
      << "the realm would make the name too long";
  EXPECT_EQ(first.user_names(), std::vector<std::string>{"long"}) << "only the first was sent";
  EXPECT_TRUE(password_is("long", std::string(112, 'p')));
  EXPECT_EQ(radius_login(nullptr, "pw", nullptr, &s), -1);
  EXPECT_EQ(radius_login("bob", nullptr, nullptr, &s), -1);
  EXPECT_EQ(radius_login("bob", "builder", nullptr, nullptr), -1);
}

TEST_F(RadiusLogin, SetupFailuresEndTheLogin) {
  quorlan::testbed::RadiusServer second("127.0.0.2", kSecret, kUsers2);
  int rc = 0;
  // "server:1812:secret" longer than 255 characters.
  auto s = settings();
  std::memset(s.secret, 'x', 250);
  s.secret[250] = '\0';
  // The second server knows erin and her password, so falling through to it would be visible as a
  // request there. The output is captured because the error goes to stdout.
  EXPECT_EQ(qtest::stdout_of([&] { rc = radius_login("erin", "second", nullptr, &s); }),
            "ERROR: Unable to set authserver.\n");
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(second.user_names().empty()) << "the second server is not tried";
}

TEST_F(RadiusLogin, RecordEndingAfterTheSecret) {
  // A caller's record may end right after the secret's NUL.
  quorlan::testbed::RadiusServer first("127.0.0.1", kSecret, kUsers1);
  auto full = settings();
  // kSecret is an array, so sizeof counts its 13 characters and the NUL; as a pointer it would
  // give the wrong size.
  const size_t size = offsetof(RadiusServerSettings, secret) + sizeof kSecret;
  // The block is exactly as long as the shortened record, so reading the full secret field, or
  // anything behind it, would run past the allocation instead of finding zeros.
  auto bytes = std::make_unique<unsigned char[]>(size);
  std::memcpy(bytes.get(), &full, size);
  EXPECT_EQ(radius_login("bob", "builder", nullptr,
                         reinterpret_cast<const RadiusServerSettings*>(bytes.get())),
            0);
}

}  // namespace
