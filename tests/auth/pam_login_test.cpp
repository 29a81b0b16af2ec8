// Real logins through the system's PAM library with the files the library
// writes, against accounts the library made. No remote module is installed
// here, so every remote line behaves as a module that cannot be loaded.
#include <gtest/gtest.h>

#include <security/pam_appl.h>

#include <string>

#include "quorlan/auth.h"
#include "tests/auth/accounts_fixture.h"
#include "tests/auth/low_texts.h"
#include "tests/auth/pam_client.h"

namespace {

using namespace accounts_test;

// Proves the written PAM files by logging in through them. The fixture makes one local account,
// ann, with a known password; each test then writes port, web or command-line files from a
// settings record and logs in to the services named after them, such as au_port7 for port 7. A
// file has to be written before the login that uses it, and a later write for the same port
// replaces the stack for the logins after it.
constexpr char kRight[] = "right-pw";
constexpr char kWrong[] = "wrong-pw";

class PamLogin : public AccountFiles {
 protected:
  void SetUp() override {
    AccountFiles::SetUp();
    ASSERT_EQ(add_user("ann", "", "1", "0"), 0);
    // A new account is locked, so ann can log in only after this call.
    ASSERT_EQ(update_pwd("ann", kRight), 0);
  }
  AuthSettings setting(int32_t code) {
    AuthSettings a{};
    a.auth_type = code;
    a.auth_server1 = texts.add("127.0.0.1");
    // Empty, but with 151 bytes of room, because the writer may copy the first server's text into
    // this buffer.
    a.auth_server2 = texts.add("", 151);
    a.secret = texts.add("s3cr3t");
    a.timeout = 1;
    a.auth_realm1 = texts.add("EXAMPLE.ORG");
    a.ldap_search_base = texts.add("dc=example");
    return a;
  }
  LowTexts texts;
};

TEST_F(PamLogin, PortFileWithLocalAccounts) {
  PortConfig r{};
  // With either word at 0 the write returns 0 and makes no file, so the assertion below would pass
  // and only the logins would fail.
  r.pam_word_a = r.pam_word_b = 1;
  r.auth = setting(1);
  ASSERT_EQ(write_port_pam_conf(&r, 7), 0);
  EXPECT_EQ(pam_login("au_port7", "ann", kRight), PAM_SUCCESS);
  EXPECT_EQ(pam_login("au_port7", "ann", kWrong), PAM_AUTH_ERR);
  EXPECT_NE(pam_login("au_port7", "ghost", kRight), PAM_SUCCESS);

  // The same through the command-line tool, fail delay and all.
  auto ok = quorlan::testbed::run({"pamtester", "au_port7", "ann", "authenticate", "acct_mgmt",
                                   "open_session", "close_session"},
                                  std::string(kRight) + "\n");
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  auto bad = quorlan::testbed::run({"pamtester", "au_port7", "ann", "authenticate"},
                                   std::string(kWrong) + "\n");
  EXPECT_EQ(bad.status, 1) << bad.out << bad.err;

  // Code 0 on a port: nobody is asked anything.
  r.auth.auth_type = 0;
  // Replaces the file of code 1, so ghost, refused above, now gets in without an account.
  ASSERT_EQ(write_port_pam_conf(&r, 7), 0);
  EXPECT_EQ(pam_login("au_port7", "ghost", "anything"), PAM_SUCCESS);
}

TEST_F(PamLogin, NewAccountIsLockedUntilItsPasswordIsSet) {
  ASSERT_EQ(add_user("bob", "", "0", "0"), 0);
  AuthSettings a = setting(0);  // "local" in the web list
  ASSERT_EQ(write_web_pam_conf(&a), 0);
  EXPECT_NE(pam_login("webs", "bob", ""), PAM_SUCCESS);
  // An exclamation mark is the usual lock mark in a shadow password field; typing it must not
  // count as a match.
  EXPECT_NE(pam_login("webs", "bob", "!"), PAM_SUCCESS);
  ASSERT_EQ(update_pwd("bob", "bob-pw"), 0);
  EXPECT_EQ(pam_login("webs", "bob", "bob-pw"), PAM_SUCCESS);
  ASSERT_EQ(del_user("bob"), 0);
  EXPECT_NE(pam_login("webs", "bob", "bob-pw"), PAM_SUCCESS);
  EXPECT_EQ(pam_login("webs", "ann", kRight), PAM_SUCCESS);
}

// Port codes; the web and command-line files get the same template from
// the stored code one less.
struct StackCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int32_t code;
  // Whether ann's right password gets in although the remote module cannot be loaded.
  bool right_accepted;
};

class RemoteModuleMissing : public PamLogin, public ::testing::WithParamInterface<StackCase> {};

TEST_P(RemoteModuleMissing, LocalDecidesOrTheStackFailsClosed) {
  const auto& c = GetParam();
  PortConfig r{};
  r.pam_word_a = r.pam_word_b = 1;
  r.auth = setting(c.code);
  ASSERT_EQ(write_port_pam_conf(&r, 2), 0);
  AuthSettings service = setting(c.code - 1);
  ASSERT_EQ(write_web_pam_conf(&service), 0);
  ASSERT_EQ(write_cli_pam_conf(&service), 0);
  for (const char* svc : {"au_port2", "webs", "login", "sshd"}) {
    SCOPED_TRACE(svc);
    EXPECT_EQ(pam_login(svc, "ann", kRight) == PAM_SUCCESS, c.right_accepted);
    EXPECT_NE(pam_login(svc, "ann", kWrong), PAM_SUCCESS);
  }
}

// After local, each remote method has four codes in a row, such as 6 to 9 for TACACS+. The two
// stacks that accept either side let the local password in; the remote-only and down-local ones
// refuse even the right password.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteModuleMissing,
    ::testing::Values(StackCase{"local", 1, true}, StackCase{"radius", 2, false},
                      StackCase{"radius_or_local", 3, true}, StackCase{"local_or_radius", 4, true},
                      StackCase{"radius_down_local", 5, false}, StackCase{"tacacs", 6, false},
                      StackCase{"tacacs_or_local", 7, true}, StackCase{"local_or_tacacs", 8, true},
                      StackCase{"tacacs_down_local", 9, false}, StackCase{"kerberos", 10, false},
                      StackCase{"kerberos_or_local", 11, true},
                      StackCase{"local_or_kerberos", 12, true},
                      StackCase{"kerberos_down_local", 13, false}, StackCase{"ldap", 14, false},
                      StackCase{"ldap_or_local", 15, true}, StackCase{"local_or_ldap", 16, true},
                      StackCase{"ldap_down_local", 17, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PamLogin, RootPasswordFromUpdateRootPwd) {
  AuthSettings a = setting(0);
  ASSERT_EQ(write_cli_pam_conf(&a), 0);
  EXPECT_EQ(pam_login("login", "root", "secret1"), PAM_SUCCESS) << "the fixture's password";
  ASSERT_EQ(update_root_pwd("root", "new-root-pw"), 0);
  EXPECT_EQ(pam_login("login", "root", "new-root-pw"), PAM_SUCCESS);
  EXPECT_EQ(pam_login("sshd", "root", "new-root-pw"), PAM_SUCCESS);
  EXPECT_NE(pam_login("login", "root", "secret1"), PAM_SUCCESS);
  // Takes no account name; here it is root's password that changes.
  ASSERT_EQ(update_curruser_pwd("curr"), 0);
  EXPECT_EQ(pam_login("login", "root", "curr"), PAM_SUCCESS);
}

}  // namespace
