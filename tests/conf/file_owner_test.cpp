// Every writer of the library replaces its file by a new one; the new file
// must keep the old one's owner, group and mode exactly, whoever runs the
// writer, whatever its umask, in whatever directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

constexpr uid_t kUser = 1000;
constexpr gid_t kUserGroup = 1000;
constexpr gid_t kStaff = 50;

struct Writer {
  const char* name;
  std::string dir, file;  // file is a name in dir
  std::string old_text;
  std::function<int()> write;  // 0 when it reports success
  std::string new_text;
  // A root caller of this writer (it writes hashes or secrets) refuses a
  // directory or file that is not root's or that group or others may write.
  bool root_places_only = false;
};

std::vector<Writer> writers() {
  return {
      {"write_conf", "/tmp/cnf/.cnf/ports", "port1.cnf", "port->a=1\n",
       [] { return write_conf("/tmp/cnf/.cnf/ports/port1.cnf", "port->a", "2"); }, "port->a=2\n"},
      {"copy_file", "/tmp/cnf/.cnf/copy", "port1.cnf", "old\n",
       [] { return copy_file("/tmp/cnf/source", "/tmp/cnf/.cnf/copy", "port1.cnf"); }, "copied\n"},
      {"pam_writer", "/etc/pam.d", "webs", "old\n",
       [] {
         AuthSettings local{};  // stored code 0 of the web server: local
         return write_web_pam_conf(&local);
       },
       "", true},
      {"update_passwd", "/tmp/cnf/etc", "shadow", "daemon:*:19000:0:99999:7:::\n",
       [] {
         struct passwd pw {};
         pw.pw_name = const_cast<char*>("daemon");
         return update_passwd(&pw, "NEWHASH");
       },
       "daemon:NEWHASH:19000:0:99999:7:::\n", true},
  };
}

struct OwnerCase {
  const char* name;
  mode_t dir_mode;
  uid_t dir_uid;
  gid_t dir_gid;
  mode_t file_mode;
  uid_t file_uid;
  gid_t file_gid;
  mode_t umask;
  uid_t caller;  // 0: root; else kUser, also a member of kStaff
};

class FileOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(FileOwner, NewFileKeepsOwnerGroupAndMode) {
  const OwnerCase& c = GetParam();
  quorlan::testbed::write_file("/tmp/cnf/source/port1.cnf", "copied\n", 0644);
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const std::string path = w.dir + "/" + w.file;
    quorlan::testbed::remove_tree(w.dir);
    quorlan::testbed::make_dirs(w.dir);
    quorlan::testbed::write_file(path, w.old_text, 0644);
    ASSERT_EQ(::chown(path.c_str(), c.file_uid, c.file_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);  // after chown, which clears set-id bits
    ASSERT_EQ(::chown(w.dir.c_str(), c.dir_uid, c.dir_gid), 0);
    ASSERT_EQ(::chmod(w.dir.c_str(), c.dir_mode), 0);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::umask(c.umask);
      if (c.caller != 0) {
        const gid_t groups[] = {kStaff};
        if (::setgroups(1, groups) != 0 || ::setresgid(kUserGroup, kUserGroup, kUserGroup) != 0 ||
            ::setresuid(c.caller, c.caller, c.caller) != 0)
          ::_exit(100);
      }
      ::_exit(w.write() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const bool others_may_change =
        c.dir_uid != 0 || (c.dir_mode & 022) || c.file_uid != 0 || (c.file_mode & 022);
    if (w.root_places_only && c.caller == 0 && others_may_change) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << "refused";
      EXPECT_EQ(quorlan::testbed::read_file(path), w.old_text);
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed";

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.file_uid);
    EXPECT_EQ(st.st_gid, c.file_gid);
    EXPECT_EQ(st.st_mode & 07777, c.file_mode);
    std::string now = quorlan::testbed::read_file(path).value_or("<missing>");
    if (!w.new_text.empty()) {
      EXPECT_EQ(now, w.new_text);
    }
    EXPECT_NE(now, w.old_text) << "the file was rewritten";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileOwner,
    ::testing::Values(
        // A new file takes a setgid directory's group: the old one's stays.
        OwnerCase{"setgid_directory", 02775, 0, kStaff, 0644, 0, 0, 022, 0},
        // Changing the owner clears set-id bits, so the mode is set after.
        OwnerCase{"setuid_file_of_another_user", 0755, 0, 0, 04755, kUser, kUserGroup, 022, 0},
        OwnerCase{"setgid_file_in_setgid_directory", 02775, 0, kStaff, 02755, kUser, 0, 022, 0},
        OwnerCase{"private_file_umask_022", 0755, 0, 0, 0600, 0, 0, 022, 0},
        OwnerCase{"private_file_umask_077", 0755, 0, 0, 0600, 0, 0, 077, 0},
        // The umask narrows the new file: its mode is read back and set.
        OwnerCase{"readable_file_umask_077", 0755, 0, 0, 0644, 0, 0, 077, 0},
        OwnerCase{"another_users_file", 0755, 0, 0, 0640, kUser, kStaff, 022, 0},
        OwnerCase{"file_of_the_caller", 0755, kUser, kUserGroup, 0664, kUser, kUserGroup, 022,
                  kUser},
        OwnerCase{"file_of_the_caller_in_setgid_directory", 02775, kUser, kStaff, 0660, kUser,
                  kUserGroup, 077, kUser}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
