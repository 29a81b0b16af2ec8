// The working account files: adding, deleting, setting passwords, on real
// files in the sandbox.
#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "auth/auth_internal.h"
#include "quorlan/auth.h"
#include "tests/auth/accounts_fixture.h"

namespace {

using namespace accounts_test;

// Whole days since the epoch in UTC, the unit of the third shadow field: 172,799 seconds still
// give 1, 172,800 give 2.
long today() { return static_cast<long>(::time(nullptr) / 86400); }

bool password_is(const std::string& name, const std::string& clear) {
  std::string hash = field(shadow_text(), name, 1);
  const char* again = ::crypt(clear.c_str(), hash.c_str());
  // 34 is the length of an MD5-crypt hash with a full salt: 3 for "$1$", 8 of salt, 1 for "$" and
  // 22 of digest. crypt may return null, so `again` is tested before the comparison.
  return hash.rfind("$1$", 0) == 0 && hash.size() == 34 && again && hash == again;
}

// ---- add_user ---------------------------------------------------------------

struct IdCase {
  const char* name;
  // Appended to kBasePasswd as it stands, so each entry needs its own line feed.
  const char* extra_lines;
  const char* uid;
};

class AddUserId : public AccountFiles, public ::testing::WithParamInterface<IdCase> {};

TEST_P(AddUserId, NextFreeId) {
  // Replaces the files SetUp has just installed. The extra accounts go into passwd only, as only
  // the ids there matter here.
  install(kBasePasswd + GetParam().extra_lines, kBaseShadow);
  EXPECT_EQ(add_user("newbie", "ignored", "1", "0"), 0);
  EXPECT_EQ(field(passwd_text(), "newbie", 2), GetParam().uid);
}

// The new id is one above the highest in range, not the first gap: 733 and 600 give 734. Ids above
// the range do not count, neither 70000 nor the 65534 of nobody in kBasePasswd; with none in range
// the first id is 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddUserId,
    ::testing::Values(IdCase{"only_system_ids", "", "500"},
                      IdCase{"out_of_range_ignored",
                             "a:x:500:91::/tmp:/bin/sh\nb:x:501:91::/tmp:/bin/sh\n"
                             "c:x:70000:91::/tmp:/bin/sh\n",
                             "502"},
                      IdCase{"unordered", "a:x:733:91::/tmp:/bin/sh\nb:x:600:91::/tmp:/bin/sh\n",
                             "734"},
                      IdCase{"top_of_range", "a:x:64999:91::/tmp:/bin/sh\n", "65000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two codes go to add_user as they are; `gid` and `shell` are what the new passwd line must
// then hold.
struct GroupShellCase {
  const char* group_code;
  const char* shell_code;
  gid_t gid;
  const char* shell;
};

class AddUserDefaults : public AccountFiles,
                        public ::testing::WithParamInterface<GroupShellCase> {};

TEST_P(AddUserDefaults, Lines) {
  const auto& c = GetParam();
  ASSERT_EQ(add_user("alice", nullptr, c.group_code, c.shell_code), 0);
  EXPECT_EQ(passwd_text(), kBasePasswd + "alice:x:500:" + std::to_string(c.gid) +
                               ":Linux User:/tmp:" + c.shell + "\n");
  // The "!" matches no password, so the account cannot log in by password until update_pwd
  // replaces it.
  EXPECT_EQ(shadow_text(), kBaseShadow + "alice:!:" + std::to_string(today()) + ":0:99999:7:::\n");
}

// The shell code counts only for group code "0": "1" and "0" pick their own shells there, and "7"
// falls back to portmenu. With group code "1" the shell is portmenu even for shell code "0", and
// null codes give the same result.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddUserDefaults,
    ::testing::Values(GroupShellCase{"0", "1", kAdminGid, "/usr/sbin/quorlanconfig"},
                      GroupShellCase{"0", "0", kAdminGid, "/bin/sh"},
                      GroupShellCase{"0", "7", kAdminGid, "/usr/sbin/portmenu"},
                      GroupShellCase{"1", "0", kUserGid, "/usr/sbin/portmenu"},
                      GroupShellCase{nullptr, nullptr, kUserGid, "/usr/sbin/portmenu"}));

TEST_F(AccountFiles, AddUserRefusesWhatItCannotAdd) {
  EXPECT_EQ(add_user("daemon", "", "1", "0"), 1) << "existing name";
  EXPECT_EQ(passwd_text(), kBasePasswd);
  EXPECT_EQ(shadow_text(), kBaseShadow);

  // Only the group that the code selects has to exist: without a "user" line code "1" fails, while
  // code "0" still finds "admin". Had the refused call left both its lines behind, the second add
  // of bob would fail as an existing name.
  quorlan::testbed::write_file("/etc/group", "root:x:0:\nadmin:x:90:\n");
  EXPECT_EQ(add_user("bob", "", "1", "0"), 1) << "no group \"user\"";
  EXPECT_EQ(add_user("bob", "", "0", "0"), 0);

  ::unlink(kPasswd.c_str());
  EXPECT_EQ(add_user("carol", "", "0", "0"), 1) << "no password file";
  // A failed add must not create the missing file, which would then hold one account and no root.
  EXPECT_FALSE(quorlan::testbed::exists(kPasswd));
}

// A name in one file only (an older version's half account, a power cut
// between the two replacements) is completed by the next add_user, not
// refused forever; the line that was there stays as it is.
struct HalfCase {
  const char* name;
  std::string passwd, shadow;  // the installed files
  // The whole expected text of each file after the add, so a changed or repeated old line fails
  // the comparison too.
  std::string passwd_after, shadow_after;
};

class AddUserCompletes : public AccountFiles, public ::testing::WithParamInterface<HalfCase> {};

TEST_P(AddUserCompletes, TheMissingLine) {
  const auto& c = GetParam();
  install(c.passwd, c.shadow);
  EXPECT_EQ(add_user("ann", "", "1", "0"), 0);
  EXPECT_EQ(passwd_text(), c.passwd_after);
  EXPECT_EQ(shadow_text(), c.shadow_after);
  EXPECT_EQ(add_user("ann", "", "1", "0"), 1) << "now whole: an existing name";
  // Setting a password needs a well-formed shadow line, so this shows that the completed account
  // is usable.
  ASSERT_EQ(update_pwd("ann", "pw"), 0);
  EXPECT_TRUE(password_is("ann", "pw"));
}

// Id 733, group 90 and /bin/sh all differ from what add_user(…, "1", "0") would write (500, 91,
// portmenu), so a rewritten line would show. The fixed day 19000 in the shadow line serves the
// same end.
const std::string kAnnPasswd = "ann:x:733:90:Linux User:/tmp:/bin/sh\n";
const std::string kAnnShadow = "ann:!:19000:0:99999:7:::\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, AddUserCompletes,
    ::testing::Values(
        HalfCase{"in_passwd_only", kBasePasswd + kAnnPasswd, kBaseShadow, kBasePasswd + kAnnPasswd,
                 kBaseShadow + "ann:!:" + std::to_string(today()) + ":0:99999:7:::\n"},
        HalfCase{"in_shadow_only", kBasePasswd, kBaseShadow + kAnnShadow,
                 kBasePasswd + "ann:x:500:91:Linux User:/tmp:/usr/sbin/portmenu\n",
                 kBaseShadow + kAnnShadow}),
    [](const auto& info) { return std::string(info.param.name); });

// The password writers find the account where they change it, in the
// working files, whatever the system's name service says.
TEST_F(AccountFiles, PasswordsFollowTheWorkingFilesNotTheNameService) {
  install(kBasePasswd + kAnnPasswd, kBaseShadow + kAnnShadow);
  ::unlink("/etc/passwd");
  ::unlink("/etc/shadow");
  // With the links gone these are separate files: the name service now knows sys but not ann, and
  // the working files know ann but not sys.
  quorlan::testbed::write_file("/etc/passwd", kBasePasswd + "sys:x:1200:91::/tmp:/bin/sh\n");
  quorlan::testbed::write_file("/etc/shadow", kBaseShadow + "sys:*:19000:0:99999:7:::\n", 0600);
  EXPECT_EQ(update_pwd("ann", "pw"), 0);
  EXPECT_TRUE(password_is("ann", "pw"));
  EXPECT_EQ(update_pwd("sys", "pw"), -1) << "known to the name service only";
  // A refused change must not append a shadow line for an account that the working files lack.
  EXPECT_EQ(field(shadow_text(), "sys", 0), "<none>");
}

TEST_F(AccountFiles, AddUserKeepsUmaskAndMendsAMissingLineFeed) {
  // Neither last line ends in a line feed. Appending straight to them would join two accounts:
  // field 6 of "last" would read "/bin/shdave", and no line would begin with "dave:".
  install(kBasePasswd + "last:x:510:91::/tmp:/bin/sh", kBaseShadow + "last:*:1::::::");
  mode_t before = ::umask(022);
  ASSERT_EQ(add_user("dave", "", "1", "0"), 0);
  // umask can only be read by setting it, so this one call both restores the earlier mask and
  // returns the one add_user left.
  EXPECT_EQ(::umask(before), 022) << "the caller's file-creation mask stays";
  EXPECT_EQ(field(passwd_text(), "last", 6), "/bin/sh");
  EXPECT_EQ(field(passwd_text(), "dave", 2), "511");
  EXPECT_EQ(field(shadow_text(), "last", 1), "*");
  EXPECT_EQ(field(shadow_text(), "dave", 1), "!");
}

// ---- hostile names ------------------------------------------------------------

TEST_F(AccountFiles, HostileNamesLeaveBothFilesUntouched) {
  // One character over the longest accepted name, which is 64.
  const std::string too_long(65, 'a');
  // A colon would shift the fields of the line, and a line feed would start a second line, here an
  // account root2 with id 0.
  const std::vector<std::string> names = {
      "",          "-f",  "+",          "+::0:0::/:/bin/sh",
      ".hidden",   "a:b", "a b",        "x\nroot2::0:0::/:/bin/sh",
      "tab\there", "a/b", "semi;colon", too_long};
  struct passwd root {};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(add_user(name.c_str(), "", "0", "0"), 1);
    // del_user answers 0 for a refused name too, so only the comparison of both files after the
    // loop shows that nothing was removed.
    EXPECT_EQ(del_user(name.c_str()), 0);
    EXPECT_EQ(update_pwd(name.c_str(), "secret"), -1);
    EXPECT_EQ(update_root_pwd(name.c_str(), "secret"), -1);
    // update_passwd takes the name from the struct, whose member is a plain char*; the cast is
    // needed for the type, and the string outlives the call.
    root.pw_name = const_cast<char*>(name.c_str());
    EXPECT_EQ(update_passwd(&root, "$1$abcdefgh$ywpTNDTYPzAT3Ohgseebp/"), 1);
  }
  EXPECT_EQ(add_user(nullptr, "", "0", "0"), 1);
  EXPECT_EQ(del_user(nullptr), 0);
  EXPECT_EQ(update_pwd(nullptr, "x"), -1);
  EXPECT_EQ(passwd_text(), kBasePasswd);
  EXPECT_EQ(shadow_text(), kBaseShadow);
}

TEST_F(AccountFiles, LongestNameAndRealmNameWorkExactly) {
  // 60 characters and the 4 of "@r.x" make 64, the longest name accepted. `shorter` is its first
  // 63, so a comparison that stops early would confuse the two.
  const std::string longest = std::string(60, 'n') + "@r.x";
  const std::string shorter = longest.substr(0, 63);
  for (const auto& name : {longest, shorter}) ASSERT_EQ(add_user(name.c_str(), "", "1", "0"), 0);
  ASSERT_EQ(update_pwd(longest.c_str(), "pw-long"), 0);
  EXPECT_TRUE(password_is(longest, "pw-long"));
  EXPECT_EQ(field(shadow_text(), shorter, 1), "!") << "a name that is a prefix stays apart";
  EXPECT_EQ(del_user(longest.c_str()), 0);
  EXPECT_EQ(field(passwd_text(), longest, 0), "<none>");
  // The longer name was added first and took 500, so 501 shows that the other line survived the
  // deletion.
  EXPECT_EQ(field(passwd_text(), shorter, 2), "501");
}

// ---- del_user -------------------------------------------------------------------

struct DelCase {
  const char* name;
  const char* before;
  const char* user;
  const char* after;
};

class DelUser : public AccountFiles, public ::testing::WithParamInterface<DelCase> {};

TEST_P(DelUser, RemovesOneLine) {
  const auto& c = GetParam();
  // Both files get the same text, so one expected result serves for both. The lines are not full
  // account lines: only the name before the first colon matters to del_user.
  install(c.before, c.before);
  EXPECT_EQ(del_user(c.user), 0);
  EXPECT_EQ(passwd_text(), c.after);
  EXPECT_EQ(shadow_text(), c.after);
}

// A line matches when it begins with the name and a colon: "ab" leaves "abc:2" alone, and a bare
// "ann" without a colon stays. Only the first of two matching lines goes, and root is never
// removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelUser,
    ::testing::Values(
        DelCase{"middle", "root:x:0\nab:1\nabc:2\nz:3\n", "abc", "root:x:0\nab:1\nz:3\n"},
        DelCase{"prefix_name", "root:x:0\nabc:2\nab:1\n", "ab", "root:x:0\nabc:2\n"},
        DelCase{"first_line", "ann:1\nroot:x:0\n", "ann", "root:x:0\n"},
        DelCase{"last_line_keeps_lf", "root:x:0\nann:1\n", "ann", "root:x:0\n"},
        DelCase{"last_line_without_lf", "root:x:0\nann:1", "ann", "root:x:0\n"},
        DelCase{"root_never", "root:x:0\nann:1\n", "root", "root:x:0\nann:1\n"},
        DelCase{"missing", "root:x:0\nann:1\n", "bob", "root:x:0\nann:1\n"},
        DelCase{"name_inside_line", "root:x:0:ann:\nann\n", "ann", "root:x:0:ann:\nann\n"},
        DelCase{"first_of_two", "ann:1\nann:2\n", "ann", "ann:2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountFiles, DelUserKeepsModeAndOwner) {
  ASSERT_EQ(add_user("eve", "", "1", "0"), 0);
  // Mode 0640 and group 90 differ from what install gives the file, so a replacement that did not
  // copy them would be noticed.
  ASSERT_EQ(::chmod(kShadow.c_str(), 0640), 0);
  ASSERT_EQ(::chown(kShadow.c_str(), 0, kAdminGid), 0);
  EXPECT_EQ(del_user("eve"), 0);
  EXPECT_EQ(shadow_text(), kBaseShadow);
  struct stat st {};
  ASSERT_EQ(::stat(kShadow.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, kAdminGid);
  // Unlike a password change, a deletion leaves no "shadow-" backup, and no temporary file remains
  // either.
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/cnf/etc"),
            (std::vector<std::string>{"passwd", "shadow"}));
}

// ---- update_passwd ----------------------------------------------------------------

struct FieldCase {
  const char* name;
  const char* before;
  const char* after;
  // 0 when at least one line was changed, 1 when none was.
  int rc;
};

class UpdatePasswd : public AccountFiles, public ::testing::WithParamInterface<FieldCase> {};

const std::string kLongHash = "$6$" + std::string(100, 'h');

TEST_P(UpdatePasswd, ReplacesOnlyThePasswordField) {
  const auto& c = GetParam();
  // ann has no line in this passwd file: update_passwd works on the shadow file by name alone,
  // without looking for the account in passwd.
  install(kBasePasswd, c.before);
  struct passwd pw {};
  pw.pw_name = const_cast<char*>("ann");
  EXPECT_EQ(update_passwd(&pw, "NEW"), c.rc);
  EXPECT_EQ(shadow_text(), c.after);
}

// FieldCase keeps bare pointers into these strings, so they must live as long as the tests; a
// temporary string in the case list would leave the pointers dangling.
const std::string kLongBefore = "bob:" + kLongHash + ":1:2\nann:" + kLongHash + ":3:4::::\n";
const std::string kLongAfter = "bob:" + kLongHash + ":1:2\nann:NEW:3:4::::\n";

// All lines of the name change, where del_user removes just the first. A line without a second
// colon has no closed password field and stays; if it is the only match, the result is 1. A
// missing last line feed is not added.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePasswd,
    ::testing::Values(
        FieldCase{"plain", "root:R:1\nann:old:2:3\nz:Z:4\n", "root:R:1\nann:NEW:2:3\nz:Z:4\n", 0},
        FieldCase{"long_lines", kLongBefore.c_str(), kLongAfter.c_str(), 0},
        FieldCase{"empty_field", "ann::5\n", "ann:NEW:5\n", 0},
        FieldCase{"no_last_lf", "root:R:1\nann:old:2", "root:R:1\nann:NEW:2", 0},
        FieldCase{"prefix_names_untouched", "an:a:1\nanna:b:2\nann:c:3\n",
                  "an:a:1\nanna:b:2\nann:NEW:3\n", 0},
        FieldCase{"every_line_of_the_name", "ann:a:1\nx:y:z\nann:b:2\n",
                  "ann:NEW:1\nx:y:z\nann:NEW:2\n", 0},
        FieldCase{"no_second_colon_stays", "ann:old\nann:o:1\n", "ann:old\nann:NEW:1\n", 0},
        FieldCase{"only_damaged_line", "ann:old\n", "ann:old\n", 1},
        FieldCase{"absent_account", "root:R:1\n", "root:R:1\n", 1},
        FieldCase{"name_later_in_line", "x:ann:1\n", "x:ann:1\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountFiles, UpdatePasswdRefusesHashesThatAreNoHash) {
  struct passwd pw {};
  pw.pw_name = const_cast<char*>("daemon");
  // Each of these would break the line structure; the second would begin a new line for root with
  // an empty password field.
  for (const char* bad : {"a:b", "a\nroot::0:0:::", "a\rb"}) EXPECT_EQ(update_passwd(&pw, bad), 1);
  EXPECT_EQ(update_passwd(&pw, nullptr), 1);
  EXPECT_EQ(update_passwd(nullptr, "x"), 1);
  EXPECT_EQ(shadow_text(), kBaseShadow);
  // The refusal comes before the backup is made. SetUp clears the directory, so a backup found
  // here could only come from these calls.
  EXPECT_FALSE(quorlan::testbed::exists(kShadow + "-"));
}

TEST_F(AccountFiles, UpdatePasswdWithoutShadowFileChangesPasswd) {
  ::unlink(kShadow.c_str());
  struct passwd pw {};
  pw.pw_name = const_cast<char*>("daemon");
  ASSERT_EQ(update_passwd(&pw, "HASH"), 0);
  EXPECT_EQ(field(passwd_text(), "daemon", 1), "HASH");
  // The backup goes beside whichever file is changed, here passwd, since there is no shadow file
  // to hold the hash.
  EXPECT_EQ(quorlan::testbed::read_file(kPasswd + "-"), kBasePasswd);
}

TEST_F(AccountFiles, BackupHoldsOldContentAndTimesTargetKeepsModeAndOwner) {
  ASSERT_EQ(::chmod(kShadow.c_str(), 0640), 0);
  ASSERT_EQ(::chown(kShadow.c_str(), 0, kAdminGid), 0);
  // utimensat takes the access time first and the modification time second; the check below
  // compares the second, 1200000000.
  const struct timespec old_times[2] = {{1000000000, 5}, {1200000000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, kShadow.c_str(), old_times, 0), 0);
  // With no bits masked, the backup is private only if its mode is set explicitly, not by a
  // helpful umask.
  mode_t before = ::umask(0);

  ASSERT_EQ(update_pwd("daemon", "pw1"), 0);
  ::umask(before);
  EXPECT_TRUE(password_is("daemon", "pw1"));
  EXPECT_EQ(quorlan::testbed::read_file(kShadow + "-"), kBaseShadow);
  struct stat st {
  }, bk{};
  ASSERT_EQ(::stat(kShadow.c_str(), &st), 0);
  ASSERT_EQ(::stat((kShadow + "-").c_str(), &bk), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, kAdminGid);
  EXPECT_EQ(bk.st_mode & 07777, 0600u) << "the backup is private even with umask 0";
  EXPECT_EQ(bk.st_mtim.tv_sec, 1200000000);

  // The next change backs up the first change.
  const std::string first = shadow_text();
  ASSERT_EQ(update_pwd("daemon", "pw2"), 0);
  // There is one backup, of the state just before the latest change: it now holds the pw1 hash,
  // and the base text is gone.
  EXPECT_EQ(quorlan::testbed::read_file(kShadow + "-"), first);
  EXPECT_TRUE(password_is("daemon", "pw2"));
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/cnf/etc"),
            (std::vector<std::string>{"passwd", "shadow", "shadow-"}));
}

TEST_F(AccountFiles, LockedTargetFailsAtOnceWithMessage) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The lock needs another process: fcntl locks belong to a process and never conflict with its
  // own requests.
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open(kShadow.c_str(), O_RDWR);
    // Start and length stay zero, which means the whole file, however long it grows.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  // Waits until the child holds the lock; otherwise update_passwd could run first and succeed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  struct passwd pw {};
  pw.pw_name = const_cast<char*>("daemon");
  testing::internal::CaptureStderr();
  time_t start = ::time(nullptr);
  int rc = update_passwd(&pw, "HASH");
  std::string err = testing::internal::GetCapturedStderr();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  EXPECT_EQ(rc, 1);
  // A writer that waited for the lock would hang here, as the holder pauses until it is killed.
  EXPECT_LE(::time(nullptr) - start, 1);
  EXPECT_EQ(err, kShadow + ": " + std::strerror(EAGAIN) + "\n");
  EXPECT_EQ(shadow_text(), kBaseShadow);
  // The kernel drops the lock when its process ends, and waitpid above has made sure that it has
  // ended.
  EXPECT_EQ(update_passwd(&pw, "HASH"), 0) << "free again once the holder is gone";
}

// ---- password operations ------------------------------------------------------------

TEST_F(AccountFiles, PasswordOperations) {
  ASSERT_EQ(add_user("ann", "", "1", "0"), 0);
  EXPECT_EQ(field(shadow_text(), "ann", 1), "!");
  // Stored as it is, this text would split the line at the colon and again at the line feed.
  ASSERT_EQ(update_pwd("ann", "pa:ss\nword"), 0);
  EXPECT_TRUE(password_is("ann", "pa:ss\nword")) << "only the hash reaches the file";
  EXPECT_EQ(shadow_text().find("pa:ss"), std::string::npos);

  const std::string root_hash = field(shadow_text(), "root", 1);
  // update_pwd refuses root whatever the password; update_root_pwd below is the call that changes
  // it.
  EXPECT_EQ(update_pwd("root", "newroot"), -1);
  EXPECT_EQ(field(shadow_text(), "root", 1), root_hash);
  EXPECT_EQ(update_pwd("ghost", "x"), -1) << "unknown to the account database";
  EXPECT_EQ(update_pwd("ann", nullptr), -1);

  EXPECT_EQ(update_root_pwd("root", "newroot"), 0);
  EXPECT_TRUE(password_is("root", "newroot"));
  EXPECT_TRUE(password_is("ann", "pa:ss\nword"));

  // The current user is root here, so root's line is the one at stake. Three characters are
  // refused and four are enough.
  EXPECT_EQ(update_curruser_pwd("abc"), -1);
  EXPECT_TRUE(password_is("root", "newroot"));
  EXPECT_EQ(update_curruser_pwd("abcd"), 0);
  EXPECT_TRUE(password_is("root", "abcd"));

  // A 200-character password keeps its first 199.
  const std::string long_pw(200, 'p');
  ASSERT_EQ(update_pwd("ann", long_pw.c_str()), 0);
  // The hash covers all the characters it is given, so one made from the full 200 would not match
  // this one made from 199.
  EXPECT_TRUE(password_is("ann", long_pw.substr(0, 199)));
}

TEST_F(AccountFiles, CurrentUserOtherThanRootIsRefused) {
  // A child is needed because giving up all three user ids cannot be undone, and later tests need
  // root.
  pid_t child = ::fork();
  if (child == 0) {
    // Real, effective and saved ids all change. The password is long enough, so a refusal can only
    // be due to the user.
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    ::_exit(update_curruser_pwd("longenough") == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not drop its user id";
  EXPECT_EQ(shadow_text(), kBaseShadow);
}

TEST(Crypt, KnownAnswersAndDefaults) {
  // The same hash as root's in kBaseShadow. The setting works without its closing "$", which crypt
  // adds to the result.
  EXPECT_STREQ(pw_encrypt("secret1", "$1$abcdefgh"), "$1$abcdefgh$ywpTNDTYPzAT3Ohgseebp/");
  EXPECT_STREQ(pw_encrypt("pässwörd with spaces:and colon", "$1$x./Z09az"),
               "$1$x./Z09az$vEaeTB31wyBSeWcWydqDT1");
  EXPECT_STREQ(pw_encrypt(nullptr, "$1$abcdefgh"), "");

  struct passwd pw {};
  pw.pw_name = const_cast<char*>("ann");
  pw.pw_passwd = const_cast<char*>("x");
  struct spwd* sp = pwd_to_spwd(&pw);
  ASSERT_NE(sp, nullptr);
  EXPECT_STREQ(sp->sp_namp, "ann");
  EXPECT_STREQ(sp->sp_pwdp, "x");
  EXPECT_EQ(sp->sp_lstchg, today());
  EXPECT_EQ(sp->sp_min, 0);
  // These defaults differ from the lines add_user writes, which have 99999 and 7 here; -1 and ~0UL
  // stand for empty fields.
  EXPECT_EQ(sp->sp_max, 10000);
  EXPECT_EQ(sp->sp_warn, -1);
  EXPECT_EQ(sp->sp_inact, -1);
  EXPECT_EQ(sp->sp_expire, -1);
  EXPECT_EQ(sp->sp_flag, ~0UL);
  EXPECT_EQ(pwd_to_spwd(nullptr), nullptr);
}

TEST(Salt, AlphabetAndAccumulator) {
  using namespace quorlan::auth;
  // Only the low six bits count, so 64 wraps to 0 and 0xFFFFFFFF to 63. The marks sit at the ends
  // of each run: 2 to 11 are digits, 12 to 37 capitals, 38 to 63 small letters.
  const std::pair<uint32_t, char> marks[] = {{0, '.'},  {1, '/'},          {2, '0'},  {11, '9'},
                                             {12, 'A'}, {37, 'Z'},         {38, 'a'}, {63, 'z'},
                                             {64, '.'}, {0xFFFFFFFFu, 'z'}};
  for (auto [value, ch] : marks) EXPECT_EQ(salt_char(value), ch) << value;

  std::string first = make_md5_salt();
  // Read between the two calls, since the next salt moves the shared accumulator on.
  uint32_t acc = account_state().salt_accumulator;
  std::string second = make_md5_salt();
  uint32_t acc2 = account_state().salt_accumulator;
  EXPECT_NE(acc, acc2) << "every step adds to the accumulator";
  EXPECT_NE(first, second);
  for (const auto& salt : {first, second}) {
    // Three characters of "$1$" and eight of salt, with no closing "$".
    ASSERT_EQ(salt.size(), 11u);
    EXPECT_EQ(salt.substr(0, 3), "$1$");
    EXPECT_EQ(salt.find_first_not_of(
                  "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 3),
              std::string::npos);
  }
  // The last pair comes from the final accumulator value.
  EXPECT_EQ(second[9], salt_char((acc2 >> 18) ^ (acc2 >> 6)));
  // salt_char keeps six bits, so this character mixes bits 12 to 17 with bits 0 to 5. For 0x1041
  // that is 1 ^ 0x1041 = 0x1040, whose low six bits are 0, giving '.'.
  EXPECT_EQ(second[10], salt_char((acc2 >> 12) ^ acc2));
}

}  // namespace
