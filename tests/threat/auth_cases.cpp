// The hostile neighbour's cases for the auth subsystem (see cases.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "quorlan/auth.h"
#include "testbed/radius_server.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"
#include "tests/auth/accounts_fixture.h"
#include "tests/auth/low_texts.h"
#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {
namespace {

using namespace accounts_test;
using quorlan::testbed::read_file;

const std::string kAccountDir = "/tmp/cnf/etc";

// The system's links to the working files and its groups, as the appliance
// has them (see accounts_fixture.h).
void link_account_files() {
  quorlan::testbed::write_file("/etc/group", kGroup, 0644);
  for (const char* name : {"passwd", "shadow"}) {
    const std::string link = std::string("/etc/") + name;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink((kAccountDir + "/" + name).c_str(), link.c_str()), 0);
  }
}

// The attacker makes `dir` (when it is missing) and the two account files
// in it, its own and open to all.
int plant_account_files() {
  ::mkdir("/tmp/cnf", 0777);
  ::mkdir(kAccountDir.c_str(), 0777);
  for (const auto& [name, text] : {std::pair{"/passwd", kBasePasswd}, {"/shadow", kBaseShadow}}) {
    const int fd = ::open((kAccountDir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 ||
        ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return 1;
    ::close(fd);
  }
  return 0;
}

// Every account writer, as root; none may put a hash or a line into a
// planted file.
void write_accounts_as_root() {
  EXPECT_EQ(add_user("ann", "", "1", "0"), 1);
  EXPECT_EQ(update_pwd("daemon", "secret"), -1);
  EXPECT_EQ(update_root_pwd("root", "secret"), -1);
  EXPECT_EQ(del_user("nobody"), 0);
  EXPECT_EQ(read_file(kAccountDir + "/passwd"), kBasePasswd);
  EXPECT_EQ(read_file(kAccountDir + "/shadow"), kBaseShadow);
  EXPECT_FALSE(read_file(kAccountDir + "/shadow-")) << "no backup of the hashes either";
}

// Texts of an authentication setting outside the shared segment.
AuthSettings setting(LowTexts& texts, int32_t code, const std::string& secret = "s3cr3t") {
  return example_setting(texts, code, secret);
}

PortConfig port_record(const AuthSettings& auth) {
  PortConfig r{};
  r.pam_word_a = 1;
  r.pam_word_b = 1;
  r.auth = auth;
  return r;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

bool attacker_can_open(const std::string& path, int flags) {
  return qtest::as_attacker([&] {
           const int fd = ::open(path.c_str(), flags);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

void clear_pam_dir() {
  for (const auto& name : quorlan::testbed::list_dir("/etc/pam.d"))
    quorlan::testbed::remove_tree("/etc/pam.d/" + name);
}

}  // namespace

void account_files_planted_first() {
  link_account_files();
  // /tmp as the appliance has it: anyone may make entries (the sandbox's
  // overlay root may have come up 0755).
  ASSERT_EQ(::chmod("/tmp", 01777), 0);
  // The attacker's own directory and files, before the appliance made any.
  quorlan::testbed::remove_tree("/tmp/cnf");
  ASSERT_EQ(qtest::as_attacker(plant_account_files), 0);
  write_accounts_as_root();

  // Root's directory, but files the attacker planted while it was open.
  quorlan::testbed::remove_tree("/tmp/cnf");
  quorlan::testbed::make_dirs("/tmp/cnf");
  ASSERT_EQ(::chmod("/tmp/cnf", 0777), 0);
  ASSERT_EQ(qtest::as_attacker(plant_account_files), 0);
  ASSERT_EQ(::chown(kAccountDir.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(kAccountDir.c_str(), 0755), 0);
  write_accounts_as_root();
}

void pam_files_under_umask_000() {
  clear_pam_dir();
  LowTexts texts;
  const mode_t old_umask = ::umask(0);
  AuthSettings local = setting(texts, 0);  // the local stack on the service files
  AuthSettings radius = setting(texts, 1);
  PortConfig port = port_record(setting(texts, 2));
  const int web = write_web_pam_conf(&local);
  const int cli = write_cli_pam_conf(&radius);
  const int serial = write_port_pam_conf(&port, 3);
  ::umask(old_umask);
  ASSERT_EQ(web, 0);
  ASSERT_EQ(cli, 0);
  ASSERT_EQ(serial, 0);
  EXPECT_EQ(mode_of("/etc/pam.d/webs"), 0644u);
  for (const char* name : {"login", "sshd", "au_port3"})
    EXPECT_EQ(mode_of(std::string("/etc/pam.d/") + name), 0600u) << name << " holds the secret";
  for (const char* name : {"webs", "login", "au_port3"})
    EXPECT_FALSE(attacker_can_open(std::string("/etc/pam.d/") + name, O_WRONLY)) << name;
}

void pam_secret_readable_by_others() {
  clear_pam_dir();
  LowTexts texts;
  // A file an older version left readable by all, then a RADIUS and a
  // TACACS+ setting written over it.
  quorlan::testbed::write_file("/etc/pam.d/au_port1", "auth required pam_unix.so\n", 0644);
  ASSERT_EQ(::chmod("/etc/pam.d/au_port1", 0644), 0);
  quorlan::testbed::SyslogReceiver syslog;
  PortConfig radius = port_record(setting(texts, 2, "radius-secret"));
  ASSERT_EQ(write_port_pam_conf(&radius, 1), 0);
  EXPECT_EQ(mode_of("/etc/pam.d/au_port1"), 0600u);
  EXPECT_FALSE(attacker_can_open("/etc/pam.d/au_port1", O_RDONLY));
  ASSERT_TRUE(syslog.wait_for(1));
  EXPECT_NE(syslog.lines()[0].text.find("/etc/pam.d/au_port1"), std::string::npos)
      << syslog.lines()[0].text;
  EXPECT_EQ(syslog.lines()[0].text.find("radius-secret"), std::string::npos);
  PortConfig tacacs = port_record(setting(texts, 6));
  ASSERT_EQ(write_port_pam_conf(&tacacs, 1), 0);
  EXPECT_TRUE(syslog.quiet_at(1)) << "said once, when the bits went";
  EXPECT_EQ(mode_of("/etc/pam.d/au_port1"), 0600u);
  // A directory others may write to receives no secret.
  ASSERT_EQ(::chmod("/etc/pam.d", 0777), 0);
  PortConfig again = port_record(setting(texts, 2, "other-secret"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_port_pam_conf(&again, 2), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError writing to temporary file.");
  ASSERT_EQ(::chmod("/etc/pam.d", 0755), 0);
  EXPECT_FALSE(read_file("/etc/pam.d/au_port2"));
}

void radius_accept_for_a_system_account() {
  link_account_files();
  // A system account of the appliance above the ids add_user hands out,
  // and one of add_user's own in the same range.
  const std::string passwd = kBasePasswd +
                             "toor:x:0:0:root:/root:/bin/sh\n"
                             "svc:x:998:998:service:/var/lib/svc:/usr/sbin/nologin\n"
                             "ann:x:500:91:Linux User:/tmp:/usr/sbin/portmenu\n";
  const std::string shadow = kBaseShadow +
                             "toor:*:19000:0:99999:7:::\n"
                             "svc:*:19000:0:99999:7:::\n"
                             "ann:!:19000:0:99999:7:::\n";
  quorlan::testbed::remove_tree(kAccountDir);
  quorlan::testbed::write_file(kAccountDir + "/passwd", passwd, 0644);
  quorlan::testbed::write_file(kAccountDir + "/shadow", shadow, 0600);
  const std::string users =
      "daemon Cleartext-Password := \"pw\"\n\tQuorlan-Group = 0,\n\tQuorlan-Shell = 0\n"
      "nobody Cleartext-Password := \"pw\"\n"
      "toor Cleartext-Password := \"pw\"\n"
      "svc Cleartext-Password := \"pw\"\n"
      "ann Cleartext-Password := \"pw\"\n";
  quorlan::testbed::RadiusServer server("127.0.0.1", "s3cret", users);
  quorlan::testbed::SyslogReceiver syslog;
  RadiusServerSettings s{};
  std::snprintf(s.server1, sizeof s.server1, "127.0.0.1");
  std::snprintf(s.server2, sizeof s.server2, "127.0.0.1");
  s.timeout = 1;
  std::snprintf(s.secret, sizeof s.secret, "s3cret");
  for (const char* name : {"daemon", "nobody", "toor", "svc"}) {
    EXPECT_EQ(radius_login(name, "pw", nullptr, &s), 0) << name;
    EXPECT_EQ(read_file(kAccountDir + "/passwd"), passwd) << name;
    EXPECT_EQ(read_file(kAccountDir + "/shadow"), shadow) << name;
  }
  // Other lines may come first: wait for the four refusals themselves.
  const auto refusals = [&syslog] {
    size_t n = 0;
    for (const auto& line : syslog.lines())
      n += line.text.find("system account") != std::string::npos;
    return n;
  };
  quorlan::testbed::wait_until([&] { return refusals() >= 4; });
  EXPECT_EQ(refusals(), 4u);
  EXPECT_EQ(radius_login("ann", "pw", nullptr, &s), 0);
  EXPECT_EQ(field(read_file(kAccountDir + "/shadow").value_or(""), "ann", 1).substr(0, 3), "$1$")
      << "an account add_user made still takes the password";
}

void blanks_in_pam_options() {
  clear_pam_dir();
  LowTexts texts;
  AuthSettings good = setting(texts, 1);
  ASSERT_EQ(write_web_pam_conf(&good), 0);
  const auto before = read_file("/etc/pam.d/webs");
  quorlan::testbed::SyslogReceiver syslog;
  // Each text in the file of a stack that places it into a module option:
  // RADIUS (web code 1), TACACS+ (5), Kerberos (9), LDAP (13).
  struct Field {
    quorlan_addr_t AuthSettings::*text;
    int32_t code;
  };
  const Field fields[] = {{&AuthSettings::auth_server1, 1},     {&AuthSettings::auth_server2, 5},
                          {&AuthSettings::secret, 1},           {&AuthSettings::secret, 5},
                          {&AuthSettings::auth_realm1, 9},      {&AuthSettings::auth_realm2, 9},
                          {&AuthSettings::ldap_search_base, 13}};
  size_t refusals = 0;
  for (const char* hostile : {"abc try_first_pass debug", "abc\tdebug", "abc\x01", "abc\x7f"}) {
    for (const Field& f : fields) {
      AuthSettings h = setting(texts, f.code);
      h.*f.text = texts.add(hostile);
      EXPECT_EQ(write_web_pam_conf(&h), -1) << hostile;
      PortConfig port = port_record(h);
      ++port.auth.auth_type;  // the same stack on a port (no shift)
      testing::internal::CaptureStdout();
      EXPECT_EQ(write_port_pam_conf(&port, 4), -1) << hostile;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a refusal is no write error";
      refusals += 2;
    }
  }
  EXPECT_EQ(read_file("/etc/pam.d/webs"), before);
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"), std::vector<std::string>{"webs"});
  ASSERT_TRUE(syslog.wait_for(refusals));
  for (const auto& line : syslog.lines())
    EXPECT_EQ(line.text.find("try_first_pass"), std::string::npos) << "the value is not logged";
  // A blank in a text the stack does not place is no concern of the file.
  AuthSettings local = setting(texts, 0);
  local.ldap_search_base = texts.add("ou=Field Staff,dc=example,dc=org");
  EXPECT_EQ(write_web_pam_conf(&local), 0);
}

}  // namespace threat
