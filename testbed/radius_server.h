// A real RADIUS server (freeradius) on ADDRESS:1812 of the sandbox's
// loopback, with a users file of the test's own, the appliance maker's
// vendor attributes in its dictionary, and a log of every request.
#pragma once

#include <string>
#include <vector>

#include "testbed/util.h"

namespace quorlan::testbed {

class RadiusServer {
 public:
  // `users` is a users file: "name Cleartext-Password := \"pw\"" lines, with
  // reply attributes ("Quorlan-Group = 0") on the indented lines after them.
  // A server signs every reply with a Message-Authenticator unless
  // `sign_replies` is false (an older server's behaviour).
  RadiusServer(const std::string& address, const std::string& secret, const std::string& users,
               bool sign_replies = true);
  ~RadiusServer();
  RadiusServer(const RadiusServer&) = delete;
  RadiusServer& operator=(const RadiusServer&) = delete;

  // The User-Name of every request received, in order.
  std::vector<std::string> user_names() const;
  // Every request as the server logged it.
  std::string requests() const;

 private:
  std::string dir_;
  Child child_;
};

}  // namespace quorlan::testbed
