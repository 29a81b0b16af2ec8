// send_email_msg against a real SMTP receiver on loopback, through the real
// SMTP client.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "build_config.h"
#include "notify/notify_internal.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "testbed/smtp_sink.h"
#include "testbed/util.h"
#include "tests/support/capture.h"

namespace {

// The tests store SMTP settings in this file, call send_email_msg and look at what the receiver
// got or at the files a sender leaves in /tmp. A return of 0 means only that a sender was started:
// it works on by itself, and a refused login or certificate shows up only as a mail that never
// arrives. Tests that expect no mail therefore wait for senders_done first, since an empty sink
// would prove nothing while a sender still runs.
const std::string kNetwork = "/tmp/cnf/.cnf/network/ipconf.cnf";

void set(const char* key, const std::string& value) {
  ASSERT_EQ(write_conf(kNetwork.c_str(), (std::string("network->server->smtp->") + key).c_str(),
                       value.c_str()),
            0);
}

// The parameter is a copy that enc_dec changes in place; mode 0 enciphers, giving the form in
// which the settings file holds the password.
std::string enciphered(std::string password) {
  enc_dec(password.data(), 0, QUORLAN_SMTP_KEY);
  return password;
}

// The private directories of the mails still being sent.
std::vector<std::string> mail_dirs() {
  // A directory exists as long as its sender is at work, so an empty list means that every sender
  // has ended.
  std::vector<std::string> out;
  for (const auto& name : quorlan::testbed::list_dir("/tmp"))
    if (name.rfind(".msmtprc.", 0) == 0) out.push_back("/tmp/" + name);
  return out;
}

bool senders_done() {
  return quorlan::testbed::wait_until([] { return mail_dirs().empty(); }, std::chrono::seconds(15));
}

std::string unix_lines(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

class Mail : public ::testing::Test {
 protected:
  void SetUp() override { quorlan::testbed::make_dirs("/tmp/cnf/.cnf/network"); }
  // The user and password are stored in each mode; the mode decides whether they are used.
  void configure(const quorlan::testbed::SmtpSink& sink, const std::string& mode) {
    set("mode", mode);
    set("primary_server", "127.0.0.1");
    set("port", std::to_string(sink.port()));
    set("mail_address", "unit@example.test");
    set("user", "mailer");
    set("passwd", enciphered("secret"));
    set("ssltls", "0");
  }
};

TEST_F(Mail, ConfigurationLines) {
  set("primary_server", "smtp.example.test");
  set("port", "2525");
  set("mail_address", "unit@example.test");
  set("user", "mailer");
  set("passwd", enciphered(" pa\"ss\\ "));
  set("ssltls", "1");
  using quorlan::notify::mail_config_text;
  using quorlan::notify::read_smtp_settings;

  set("mode", "0");  // no account lines, TLS ignored
  // TLS is switched on in the settings at this point, yet neither a tls nor an auth line may
  // appear in mode 0.
  EXPECT_EQ(mail_config_text(read_smtp_settings()),
            "account primary\nhost smtp.example.test\nsyslog on\ntimeout 30\n"
            "from unit@example.test\nport 2525\n");

  set("mode", "1");
  // The password stands between quotes exactly as stored: outer spaces, the inner quote and the
  // backslash are kept without any escaping.
  EXPECT_EQ(mail_config_text(read_smtp_settings()),
            "account primary\nhost smtp.example.test\nsyslog on\ntimeout 30\n"
            "tls on\ntls_certcheck on\ntls_trust_file " QUORLAN_TLS_TRUST_FILE
            "\n"
            "auth login\nuser mailer\npassword \" pa\"ss\\ \"\n"
            "from unit@example.test\nport 2525\n");

  set("ssltls", "0");
  set("passwd", enciphered("ok\nhost evil.test"));  // a line end only deciphering can make
  // The password is cut at its line end, so "host evil.test" cannot become a configuration line of
  // its own.
  EXPECT_EQ(mail_config_text(read_smtp_settings()),
            "account primary\nhost smtp.example.test\nsyslog on\ntimeout 30\n"
            "auth login\nuser mailer\npassword \"ok\"\n"
            "from unit@example.test\nport 2525\n");
}

TEST_F(Mail, MissingSettingsGiveEmptyValues) {
  // Every fixed line is still written with nothing after its keyword, and without a stored mode
  // there are no login lines.
  EXPECT_EQ(quorlan::notify::mail_config_text(quorlan::notify::read_smtp_settings()),
            "account primary\nhost \nsyslog on\ntimeout 30\nfrom \nport \n");
}

struct SendCase {
  const char* name;
  const char* mode;
  const char* password;  // as the unit stores it (deciphered here)
  bool delivered;
  // The user name the receiver should have recorded, empty when the client did not log in.
  const char* login;
};

class MailSend : public Mail, public ::testing::WithParamInterface<SendCase> {};

TEST_P(MailSend, ThroughTheClient) {
  const auto& c = GetParam();
  // The accepted password has outer spaces and a quote, so a login succeeds only if the password
  // passes unchanged through the cipher, the settings file and the client's configuration.
  quorlan::testbed::SmtpSink sink({.user = "mailer", .password = " pa\"ss ", .starttls = false});
  configure(sink, c.mode);
  set("passwd", enciphered(c.password));
  const char* text = "User bob Connected to Port 3(lab-router)";
  // The second address starts with "-": it must stay an address.
  ASSERT_EQ(send_email_msg(text, text, "ops@example.test -x@example.test"), 0);
  EXPECT_TRUE(senders_done()) << "the sender removes its configuration";
  if (!c.delivered) {
    EXPECT_TRUE(sink.mails().empty());
    // The attempt shows that the mail failed at the login and not earlier, for example at the
    // connection.
    EXPECT_FALSE(sink.auth_attempts().empty()) << "the client tried to log in";
    return;
  }
  ASSERT_TRUE(sink.wait_for(1));
  auto mails = sink.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "unit@example.test");
  EXPECT_EQ(mails[0].to, (std::vector<std::string>{"ops@example.test", "-x@example.test"}));
  EXPECT_EQ(mails[0].login, c.login);
  EXPECT_FALSE(mails[0].tls);
  std::string data = unix_lines(mails[0].data);
  EXPECT_NE(data.find(std::string("\nSubject:") + text + " \n\n " + text + " \n\n"),
            std::string::npos)
      << data;
}

// Mode "2" shows that a value other than "1" does not turn the login on. In the cases without a
// login the stored password plays no part.
INSTANTIATE_TEST_SUITE_P(
    Modes, MailSend,
    ::testing::Values(SendCase{"without_auth", "0", "ignored", true, ""},
                      SendCase{"other_mode_is_without_auth", "2", "ignored", true, ""},
                      SendCase{"auth_password_kept_whole", "1", " pa\"ss ", true, "mailer"},
                      SendCase{"auth_wrong_password", "1", "wrong", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mail, StartTlsWithATrustedCertificate) {
  quorlan::testbed::SmtpSink sink({.user = "mailer", .password = "secret", .starttls = true});
  configure(sink, "1");
  set("ssltls", "1");

  // Not (yet) in the system's store: the client refuses the server.
  ASSERT_EQ(send_email_msg("b", "s", "ops@example.test"), 0);
  EXPECT_TRUE(senders_done());
  EXPECT_TRUE(sink.mails().empty());
  EXPECT_TRUE(sink.auth_attempts().empty()) << "no password is sent before the server is trusted";

  // The certificate is appended to the present store, and the same call then succeeds. So trust in
  // the certificate is the only thing that differs between the two sends.
  std::string store = quorlan::testbed::read_file(QUORLAN_TLS_TRUST_FILE).value_or("");
  quorlan::testbed::write_file(QUORLAN_TLS_TRUST_FILE, store + sink.certificate());
  ASSERT_EQ(send_email_msg("b", "s", "ops@example.test"), 0);
  ASSERT_TRUE(sink.wait_for(1));
  auto mails = sink.mails();
  EXPECT_TRUE(mails[0].tls);
  EXPECT_EQ(mails[0].login, "mailer");
}

TEST_F(Mail, HostileTextsStayLiteral) {
  quorlan::testbed::SmtpSink sink;
  configure(sink, "0");
  const std::string body = "line one\n$(touch /tmp/pwned) `id` 'q' \"dq\"";
  // The subject must stay one header line: "\n" becomes one space and "\r\n" two, which is why two
  // spaces stand before "X: y" below. The body may keep its line end. The recipients are split at
  // spaces and tabs, and blanks at either end add no empty address.
  ASSERT_EQ(send_email_msg(body.c_str(), "Port 1(x)\nBcc: evil@example.test\r\nX: y",
                           "  ops@example.test\t-V  "),
            0);
  ASSERT_TRUE(sink.wait_for(1));
  auto m = sink.mails()[0];
  EXPECT_EQ(m.to, (std::vector<std::string>{"ops@example.test", "-V"}))
      << "\"-V\" is an address too";
  std::string data = unix_lines(m.data);
  EXPECT_NE(data.find("\nSubject:Port 1(x) Bcc: evil@example.test  X: y \n\n"), std::string::npos)
      << data;
  EXPECT_EQ(data.find("\nBcc:"), std::string::npos);
  EXPECT_NE(data.find(" " + body + " \n\n"), std::string::npos) << data;
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/pwned"));
}

TEST_F(Mail, PrivateConfigurationWhileSendingRemovedAfter) {
  // A server that takes the connection and never greets: the sender waits,
  // so its file can be looked at.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose a free port, which getsockname reads back for the settings.
  // Nothing calls accept: the kernel completes the connections within the backlog of 4, enough for
  // the two senders.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  set("mode", "1");
  set("primary_server", "127.0.0.1");
  set("port", std::to_string(ntohs(a.sin_port)));
  set("passwd", enciphered("secret"));

  ::umask(0);  // the file is 0600 whatever the caller's umask
  // Two mails at once, so that a shared file name would show up as a single directory below.
  ASSERT_EQ(send_email_msg("b", "s", "ops@example.test"), 0);
  ASSERT_EQ(send_email_msg("b", "s", "ops@example.test"), 0);
  ::umask(022);
  int status = 0;
  // ECHILD means that the caller has no children at all, so a program using the library need not
  // reap the senders and its own wait calls do not meet them.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child of the caller is left";
  EXPECT_EQ(errno, ECHILD);
  auto dirs = mail_dirs();
  ASSERT_EQ(dirs.size(), 2u) << "every mail has a file of its own";
  for (const auto& dir : dirs) {
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((dir + "/msmtprc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_NE(
        quorlan::testbed::read_file(dir + "/msmtprc").value_or("").find("password \"secret\"\n"),
        std::string::npos);
  }
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/.msmtprc"));
  ::close(s);  // the waiting connections are reset
  // The reset matters: the configuration gives the client a timeout of 30 seconds, while
  // senders_done waits only 15.
  EXPECT_TRUE(senders_done());
}

TEST_F(Mail, NoSenderProgramFailsAndLeavesNothing) {
  // The library's private directory, empty in this test's mount namespace.
  const std::string dir = quorlan::notify::private_dir();
  ASSERT_FALSE(dir.empty());
  // The empty file system hides the directory's contents until the umount below. Unlike a failed
  // delivery, a sender that cannot be started is reported to the caller as -1.
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr), 0);
  EXPECT_EQ(send_email_msg("b", "s", "ops@example.test"), -1);
  EXPECT_TRUE(mail_dirs().empty()) << "the caller removes the mail's files";
  EXPECT_EQ(::umount(dir.c_str()), 0);
}

TEST_F(Mail, UnwritableConfigurationFails) {
  // A read-only /tmp leaves no place for the mail's private directory. It also covers the settings
  // stored below /tmp, so it must be unmounted again at the end.
  ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", MS_RDONLY, nullptr), 0);
  int rc = 0;
  EXPECT_EQ(qtest::stdout_of([&] { rc = send_email_msg("b", "s", "ops@example.test"); }),
            "\r\nError writing to temporary file.");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(::umount("/tmp"), 0);
}

}  // namespace
