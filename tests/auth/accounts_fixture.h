// Working account files in the sandbox, seen by the C library's account
// database (and so by pam_unix) through /etc/passwd and /etc/shadow links,
// as on the appliance.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "testbed/util.h"

namespace accounts_test {

inline const std::string kPasswd = "/tmp/cnf/etc/passwd";
inline const std::string kShadow = "/tmp/cnf/etc/shadow";
inline constexpr gid_t kAdminGid = 90;
inline constexpr gid_t kUserGid = 91;

inline const std::string kBasePasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
inline const std::string kBaseShadow =
    "root:$1$abcdefgh$ywpTNDTYPzAT3Ohgseebp/:19000:0:99999:7:::\n"
    "daemon:*:19000:0:99999:7:::\n"
    "nobody:*:19000:0:99999:7:::\n";
inline const std::string kGroup = "root:x:0:\nadmin:x:90:\nuser:x:91:\nnogroup:x:65534:\n";

inline std::string passwd_text() {
  return quorlan::testbed::read_file(kPasswd).value_or("<missing>");
}
inline std::string shadow_text() {
  return quorlan::testbed::read_file(kShadow).value_or("<missing>");
}

// The field `n` (from 0) of the line of `name` in `text`, or "<none>".
inline std::string field(const std::string& text, const std::string& name, int n) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.rfind(name + ":", 0) == 0) {
      size_t start = 0;
      for (int i = 0; i < n; ++i) {
        start = line.find(':', start);
        if (start == std::string::npos) return "<none>";
        ++start;
      }
      return line.substr(start, line.find(':', start) - start);
    }
    pos = end + 1;
  }
  return "<none>";
}

class AccountFiles : public ::testing::Test {
 protected:
  void SetUp() override { install(kBasePasswd, kBaseShadow); }

  static void install(const std::string& passwd_text, const std::string& shadow_text) {
    quorlan::testbed::remove_tree("/tmp/cnf/etc");
    install_in_place(passwd_text, shadow_text);
  }
  // The same into the directory as it is (a file system mounted there).
  static void install_in_place(const std::string& passwd_text, const std::string& shadow_text) {
    quorlan::testbed::write_file(kPasswd, passwd_text, 0644);
    quorlan::testbed::write_file(kShadow, shadow_text, 0600);
    quorlan::testbed::write_file("/etc/group", kGroup, 0644);
    for (const char* name : {"passwd", "shadow"}) {
      std::string link = std::string("/etc/") + name;
      ::unlink(link.c_str());
      ASSERT_EQ(::symlink(("/tmp/cnf/etc/" + std::string(name)).c_str(), link.c_str()), 0);
    }
  }
};

}  // namespace accounts_test
