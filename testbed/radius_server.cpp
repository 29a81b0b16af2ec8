#include "testbed/radius_server.h"

#include <stdlib.h>

#include <stdexcept>

#include "build_config.h"

namespace quorlan::testbed {

namespace {

// What the server does after the authentication. A reject carries nothing,
// whatever the users file says; a signing server puts a Message-Authenticator
// in its reply list, which it fills in with the right signature as it sends
// the reply (in a reject, after the list was stripped).
std::string post_auth(bool sign) {
  const std::string signature =
      sign ? "  update reply {\n   &Message-Authenticator := 0x00\n  }\n" : "";
  return " post-auth {\n" + signature +
         "  Post-Auth-Type REJECT {\n   update {\n    &reply: !* ANY\n   }\n" + signature +
         "  }\n }\n";
}

std::string config(const std::string& dir, const std::string& address, const std::string& secret,
                   bool sign) {
  return "prefix = " + dir + "\nraddbdir = " + dir + "\nconfdir = " + dir + "\nlogdir = " + dir +
         "\nrun_dir = " + dir + "\nradacctdir = " + dir + "\npidfile = " + dir +
         "/radiusd.pid\nlibdir = /usr/lib/freeradius\nname = radiusd\nhostname_lookups = no\n"
         "log {\n destination = stdout\n}\n"
         "security {\n allow_core_dumps = no\n}\n"
         "client loopback {\n ipaddr = 127.0.0.0/8\n secret = " +
         secret +
         "\n}\n"
         "modules {\n"
         " files {\n  filename = " +
         dir +
         "/users\n }\n"
         " pap {\n }\n"
         " detail {\n  filename = " +
         dir +
         "/requests\n  header = \"%t\"\n }\n"
         "}\n"
         "server default {\n"
         " listen {\n  type = auth\n  ipaddr = " +
         address +
         "\n  port = 1812\n }\n"
         " authorize {\n  detail\n  files\n  pap\n }\n"
         " authenticate {\n  Auth-Type PAP {\n   pap\n  }\n }\n" +
         post_auth(sign) + "}\n";
}

}  // namespace

RadiusServer::RadiusServer(const std::string& address, const std::string& secret,
                           const std::string& users, bool sign_replies) {
  char dir[] = "/tmp/radius-server.XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  write_file(dir_ + "/radiusd.conf", config(dir_, address, secret, sign_replies));
  write_file(dir_ + "/dictionary",
             "$INCLUDE /usr/share/freeradius/dictionary\n"
             "VENDOR Quorlan " QUORLAN_ENTERPRISE_NUMBER_TEXT
             "\n"
             "BEGIN-VENDOR Quorlan\n"
             "ATTRIBUTE Quorlan-Group 100 integer\n"
             "ATTRIBUTE Quorlan-Shell 101 integer\n"
             "END-VENDOR Quorlan\n");
  write_file(dir_ + "/users", users);
  child_ = Child({"freeradius", "-X", "-d", dir_}, dir_ + "/log");
  auto log = [&] { return read_file(dir_ + "/log").value_or(""); };
  if (!wait_until(
          [&] {
            return log().find("Ready to process requests") != std::string::npos ||
                   !child_.running();
          },
          kPeerLimit) ||
      !child_.running())
    throw std::runtime_error("freeradius did not start on " + address + ":\n" + log());
}

RadiusServer::~RadiusServer() {
  child_.stop();
  remove_tree(dir_);
}

std::string RadiusServer::requests() const { return read_file(dir_ + "/requests").value_or(""); }

std::vector<std::string> RadiusServer::user_names() const {
  std::vector<std::string> out;
  const std::string text = requests();
  const std::string key = "\tUser-Name = \"";
  for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos)) {
    // The key is 14 bytes, so for User-Name = "bob" pos moves to the first b, and the name runs to
    // the quote that ends the line.
    pos += key.size();
    out.push_back(text.substr(pos, text.find("\"\n", pos) - pos));
  }
  return out;
}

}  // namespace quorlan::testbed
