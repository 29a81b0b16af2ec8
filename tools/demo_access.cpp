// Step 5 of the demonstration: who may use port 1 (check_users), and a
// RADIUS login that leaves a local account behind.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "testbed/radius_server.h"
#include "testbed/util.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {
namespace {

// Tries three users against port 1's access rules, then sends a fourth through a RADIUS login.
// Every outcome goes to the Report as an expected and a received text, so a failure does not stop
// the road. The RADIUS part runs last and in a fixed order: account files first, then the server,
// the login, and finally the account and hash that the login left behind. Without freeradius that
// part is skipped, not failed.
constexpr const char* kRadiusSecret = "demo-shared-secret";
constexpr const char* kRadiusPassword = "radius-pw";
// The unit's account files before any remote user came, and the two
// groups local accounts are made in (admin for group code 0, else user).
constexpr const char* kBasePasswd =
    "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
// A password field of * matches no hash, so neither base account can log in with a password. The
// names pair with those in kBasePasswd.
constexpr const char* kBaseShadow = "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n";
constexpr const char* kGroups = "root:x:0:\nadmin:x:90:\nuser:x:91:\nnogroup:x:65534:\n";
// Must equal the number of the user group in kGroups, since radius() expects it as the new
// account's gid.
constexpr gid_t kUserGid = 91;

// Starts from a fresh connection record for each user and sets only the login name, so nothing
// carries over from the user before.
void check_user(Report& report, const char* user, bool allowed, const std::string& why) {
  PortConnection conn;
  if (con_init(kPort, &conn) != kPort) {
    report.check(std::string("check_users ") + user, "connection record", "con_init failed", false);
    return;
  }
  std::snprintf(conn.login, sizeof conn.login, "%s", user);
  const int r = check_users(&conn);
  const char* want = allowed ? "0 (allowed)" : "-1 (refused)";
  // A result other than 0 or -1 is shown as its number and matches neither expectation, so the
  // check fails whichever was wanted.
  const std::string got = r == 0 ? "0 (allowed)" : r == -1 ? "-1 (refused)" : std::to_string(r);
  report.check(std::string("check_users ") + user + ", " + why, want, got, got == want);
}

// The unit's account files, seen by the C library through /etc as on the
// appliance.
void install_accounts() {
  quorlan::testbed::write_file(QUORLAN_PASSWD_FILE, kBasePasswd, 0644);
  quorlan::testbed::write_file(QUORLAN_SHADOW_FILE, kBaseShadow, 0600);
  quorlan::testbed::write_file("/etc/group", kGroups, 0644);
  for (const char* name : {"passwd", "shadow"}) {
    const std::string link = std::string("/etc/") + name;
    ::unlink(link.c_str());
    (void)!::symlink((std::string("/tmp/cnf/etc/") + name).c_str(), link.c_str());
  }
}

std::string shadow_hash(const std::string& user) {
  const std::string text = quorlan::testbed::read_file(QUORLAN_SHADOW_FILE).value_or("");
  const std::string head = "\n" + user + ":";
  size_t at = ("\n" + text).find(head);
  if (at == std::string::npos) return "";
  at += user.size() + 1;
  return text.substr(at, text.find(':', at) - at);
}

void radius(Report& report) {
  if (!installed("freeradius")) {
    report.skip("RADIUS login creates a local account", "freeradius is not installed");
    return;
  }
  install_accounts();
  std::unique_ptr<quorlan::testbed::RadiusServer> server;
  try {
    server = std::make_unique<quorlan::testbed::RadiusServer>(
        "127.0.0.1", kRadiusSecret,
        std::string(kRadiusUser) + " Cleartext-Password := \"" + kRadiusPassword +
            "\"\n\tQuorlan-Group = 1,\n\tQuorlan-Shell = 2\n");
  } catch (const std::exception& e) {
    report.check("RADIUS server", "freeradius on 127.0.0.1:1812", e.what(), false);
    return;
  }
  report.note("freeradius on 127.0.0.1:1812 knows " + std::string(kRadiusUser) +
              "; the unit has no account for them");
  RadiusServerSettings s{};
  std::snprintf(s.server1, sizeof s.server1, "127.0.0.1");
  s.timeout = 2;
  std::snprintf(s.secret, sizeof s.secret, "%s", kRadiusSecret);
  const int r = radius_login(kRadiusUser, kRadiusPassword, nullptr, &s);
  const auto names = server->user_names();
  report.check("radius_login " + std::string(kRadiusUser), "0 (accepted), one request for carol",
               std::to_string(r) + (r == 0 ? " (accepted)" : "") + ", " +
                   std::to_string(names.size()) + " request(s)" +
                   (names.empty() ? "" : " for " + names[0]),
               r == 0 && names.size() == 1 && names[0] == kRadiusUser);
  const passwd* pw = ::getpwnam(kRadiusUser);
  const std::string got = pw ? std::string("uid ") + std::to_string(pw->pw_uid) + ", gid " +
                                   std::to_string(pw->pw_gid) + ", shell " + pw->pw_shell
                             : "no account";
  report.check("local account of " + std::string(kRadiusUser),
               "uid 500, gid " + std::to_string(kUserGid) + " (user), shell /usr/sbin/portmenu",
               got,
               pw && pw->pw_uid == 500 && pw->pw_gid == kUserGid &&
                   std::strcmp(pw->pw_shell, "/usr/sbin/portmenu") == 0);
  const std::string hash = shadow_hash(kRadiusUser);
  const bool verifies =
      hash.rfind("$1$", 0) == 0 && hash == pw_encrypt(kRadiusPassword, hash.c_str());
  report.check("its password", "an MD5-crypt hash of the RADIUS password",
               hash.empty()
                   ? "no shadow line"
                   : hash.substr(0, 12) + "... " + (verifies ? "verifies" : "does not verify"),
               verifies);
}

}  // namespace

void check_access(Report& report) {
  report.step("Who may use port 1: check_users, and a RADIUS login");
  check_user(report, kDirectUser, true, "on the port's user list");
  check_user(report, kGroupUser, true,
             "member of access group 1 (" + std::string(kGroupName) + ")");
  check_user(report, kStranger, false, "on neither");
  radius(report);
}

}  // namespace quorlan::tool::demo
