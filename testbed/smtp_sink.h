// A real SMTP receiver on a loopback port (aiosmtpd under Debian's python):
// AUTH LOGIN with one account, STARTTLS with a certificate of its own, every
// accepted mail kept for the test.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testbed/util.h"

namespace quorlan::testbed {

struct SmtpMail {
  std::string from;
  std::vector<std::string> to;
  std::string data;   // the message as received
  std::string login;  // the authenticated user, "" without AUTH
  bool tls = false;   // the session was under STARTTLS
};

class SmtpSink {
 public:
  struct Options {
    std::string user = "mailer";  // the one account AUTH LOGIN accepts
    std::string password = "secret";
    bool starttls = false;  // offer STARTTLS with a fresh certificate
  };
  explicit SmtpSink(const Options& options);
  SmtpSink() : SmtpSink(Options{}) {}
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  // The certificate the sink presents (PEM), when it offers STARTTLS.
  std::string certificate() const;
  std::vector<SmtpMail> mails() const;
  // Every password an AUTH attempt carried, in order.
  std::vector<std::string> auth_attempts() const;
  bool wait_for(size_t n, std::chrono::milliseconds timeout = kPeerLimit) const;

 private:
  std::string dir_;
  int port_ = 0;
  Child child_;
};

}  // namespace quorlan::testbed
