// Account files under concurrent writers and writers killed mid-update.
#include <crypt.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quorlan/auth.h"
#include "testbed/syslog_receiver.h"
#include "tests/auth/accounts_fixture.h"
#include "tests/support/full_disk.h"

namespace {

using namespace accounts_test;

std::string nth(const char* prefix, int i) {
  std::string out(prefix);
  out += std::to_string(i);
  return out;
}

bool password_is(const std::string& name, const std::string& clear) {
  std::string hash = field(shadow_text(), name, 1);
  const char* again = ::crypt(clear.c_str(), hash.c_str());
  return hash.size() == 34 && again && hash == again;
}

// Names of the lines of an account file, or an empty list when any line
// is damaged (wrong field count, a password field that is no hash or "!").
std::vector<std::string> valid_shadow_names(const std::string& text, bool* ok) {
  // The names read up to the first damaged line are returned along with a false *ok, so a caller
  // has to look at both. The "<missing>" text of an absent file has no final line feed and fails
  // at once.
  std::vector<std::string> names;
  *ok = !text.empty() && text.back() == '\n';
  size_t pos = 0;
  while (*ok && pos < text.size()) {
    // The final line feed was checked above, so find always succeeds here.
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    int colons = 0;
    for (char c : line) colons += c == ':';
    std::string name = line.substr(0, line.find(':'));
    std::string pw = field(line + "\n", name, 1);
    bool hash_ok = pw == "!" || pw == "*" || pw.size() == 34;
    // Eight colons separate the nine fields of a shadow line.
    if (colons != 8 || !hash_ok) *ok = false;
    names.push_back(name);
  }
  return names;
}

// Runs `body` in a child whose standard error (the lock messages) is
// dropped; returns its pid.
template <typename F>
pid_t spawn(F body) {
  // The child leaves through _exit, which skips exit handlers and does not flush output buffers
  // copied from the parent; otherwise the parent's pending text could appear twice. The result of
  // the body becomes the exit status.
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::_exit(body());
  }
  return pid;
}

// Also the point after which the files may be inspected: kill only sends the signal, while waitpid
// returns once the writer is really gone.
int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Password changes fail at once while another writer holds the lock: the
// caller retries, and nothing that reported success is lost.
int change_until_done(const std::string& name, const std::string& pw, int* retries) {
  // With 100 µs between tries, 100000 tries last at least 10 seconds, so a lasting failure ends in
  // -1 and not in a hang. Any nonzero answer counts as a refusal, whatever its cause.
  for (int i = 0; i < 100000; ++i) {
    if (update_pwd(name.c_str(), pw.c_str()) == 0) return 0;
    ++*retries;
    ::usleep(100);
  }
  return -1;
}

// One process changes the passwords of p0 to p4 over and over while another deletes the d accounts
// and adds the n accounts. Both rewrite the same files, so an update based on an outdated copy
// would show up as a lost or returned line.
TEST_F(AccountFiles, ConcurrentPasswordChangesDeletesAndAddsLoseNothing) {
  // kAdded must not exceed kDeleted: the loop that adds accounts runs kDeleted times, while the
  // checks look for kAdded of them.
  constexpr int kChanged = 5, kRounds = 30, kDeleted = 40, kAdded = 40;
  for (int i = 0; i < kChanged; ++i) {
    ASSERT_EQ(add_user(nth("p", i).c_str(), "", "1", "0"), 0);
    ASSERT_EQ(update_pwd(nth("p", i).c_str(), "start"), 0);
  }
  for (int i = 0; i < kDeleted; ++i) ASSERT_EQ(add_user(nth("d", i).c_str(), "", "1", "0"), 0);

  // Forked children have their own memory, so the retry counts come back through a pipe.
  int pipe_fd[2];
  ASSERT_EQ(::pipe(pipe_fd), 0);
  pid_t changer = spawn([&] {
    int retries = 0;
    for (int round = 0; round < kRounds; ++round)
      for (int i = 0; i < kChanged; ++i)
        if (change_until_done(nth("p", i), nth("r", round), &retries) != 0) return 1;
    (void)!::write(pipe_fd[1], &retries, sizeof retries);
    return 0;
  });
  pid_t other = spawn([&] {
    int retries = 0;
    for (int i = 0; i < kDeleted; ++i) {
      // The answer is not checked because del_user also returns 0 on failure; the count of
      // left-over lines below tells whether it worked.
      del_user(nth("d", i).c_str());
      // add_user gets no retry, unlike a password change: one refusal while the other process
      // writes fails the test.
      if (add_user(nth("n", i).c_str(), "", "1", "0") != 0) return 1;
      if (i < kAdded && change_until_done(nth("n", i), nth("n-pw", i), &retries) != 0) return 2;
    }
    (void)!::write(pipe_fd[1], &retries, sizeof retries);
    return 0;
  });
  EXPECT_EQ(wait_status(changer), 0);
  EXPECT_EQ(wait_status(other), 0);
  // Counts arrive in the order the children finish, so the first need not belong to the changer.
  int retries_a = 0, retries_b = 0;
  ASSERT_EQ(::read(pipe_fd[0], &retries_a, sizeof retries_a), ssize_t(sizeof retries_a));
  ASSERT_EQ(::read(pipe_fd[0], &retries_b, sizeof retries_b), ssize_t(sizeof retries_b));
  std::printf("lock refusals retried: %d + %d\n", retries_a, retries_b);

  int lost = 0;
  // The last of 30 rounds sets "r29"; any older password means that a later successful change was
  // overwritten.
  for (int i = 0; i < kChanged; ++i) lost += !password_is(nth("p", i), nth("r", kRounds - 1));
  std::set<std::string> uids;
  for (int i = 0; i < kAdded; ++i) {
    // A missing account counts twice, once for its line and once for its password.
    lost += field(passwd_text(), nth("n", i), 0) == "<none>";
    lost += !password_is(nth("n", i), nth("n-pw", i));
    uids.insert(field(passwd_text(), nth("n", i), 2));
  }
  int left = 0;
  for (int i = 0; i < kDeleted; ++i)
    for (const std::string& file : {passwd_text(), shadow_text()})
      left += field(file, nth("d", i), 0) != "<none>";
  EXPECT_EQ(lost, 0) << "lost updates";
  EXPECT_EQ(left, 0) << "deleted accounts still present";
  EXPECT_EQ(uids.size(), size_t{kAdded}) << "every added account has its own id";
  // rfind with position 0 matches only at the start: the original lines must still lead the file
  // unchanged.
  EXPECT_EQ(passwd_text().rfind(kBasePasswd, 0), 0u);
  EXPECT_EQ(field(shadow_text(), "root", 1), field(kBaseShadow, "root", 1));
}

TEST_F(AccountFiles, KilledWritersLeaveWholeFilesAndAValidBackup) {
  constexpr int kAccounts = 8, kKills = 1000;
  std::vector<std::string> expected = {"root", "daemon", "nobody"};
  for (int i = 0; i < kAccounts; ++i) {
    ASSERT_EQ(add_user(nth("a", i).c_str(), "", "1", "0"), 0);
    expected.push_back(nth("a", i));
  }
  const std::string passwd_before = passwd_text();
  std::mt19937 rng(20261222);
  int torn = 0, torn_backup = 0, orphaned = 0;
  for (int k = 0; k < kKills; ++k) {
    pid_t child = spawn([&] {
      for (int n = 0;; ++n) update_pwd(nth("a", n % kAccounts).c_str(), nth("pw", n).c_str());
      return 0;
    });
    ::usleep(std::uniform_int_distribution<int>(200, 3000)(rng));
    ::kill(child, SIGKILL);
    wait_status(child);
    bool ok = false;
    torn += valid_shadow_names(shadow_text(), &ok) != expected || !ok;
    auto backup = quorlan::testbed::read_file(kShadow + "-");
    if (backup) torn_backup += valid_shadow_names(*backup, &ok) != expected || !ok;
    orphaned += quorlan::testbed::list_dir("/tmp/cnf/etc").size() > 3;
  }
  std::printf("%d kills: %d torn files, %d torn backups, %d left a temporary file\n", kKills, torn,
              torn_backup, orphaned);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(torn_backup, 0);
  EXPECT_EQ(passwd_text(), passwd_before);

  // The next change clears what killed writers left behind.
  ASSERT_EQ(update_pwd("a0", "final"), 0);
  EXPECT_TRUE(password_is("a0", "final"));
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/cnf/etc"),
            (std::vector<std::string>{"passwd", "shadow", "shadow-"}));
}

// 8 processes each add 200 accounts of their own and set their passwords,
// all at once: every account arrives once, with its own id and password.
TEST_F(AccountFiles, EightWritersAddingTwoHundredAccountsEachLoseNothing) {
  constexpr int kProcs = 8, kEach = 200;
  auto name = [](int p, int k) { return "w" + std::to_string(p) + "u" + std::to_string(k); };
  auto password = [](int p, int k) { return "pw" + std::to_string(p) + "-" + std::to_string(k); };
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p)
    kids.push_back(spawn([&] {
      int retries = 0;
      for (int k = 0; k < kEach; ++k) {
        if (add_user(name(p, k).c_str(), "", "1", "0") != 0) return 1;
        if (change_until_done(name(p, k), password(p, k), &retries) != 0) return 2;
      }
      return 0;
    }));
  for (pid_t pid : kids) EXPECT_EQ(wait_status(pid), 0);

  const std::string passwd = passwd_text(), shadow = shadow_text();
  int lost = 0;
  std::set<std::string> uids;
  for (int p = 0; p < kProcs; ++p)
    for (int k = 0; k < kEach; ++k) {
      lost += field(passwd, name(p, k), 0) == "<none>";
      lost += !password_is(name(p, k), password(p, k));
      uids.insert(field(passwd, name(p, k), 2));
    }
  bool whole = false;
  const size_t lines = valid_shadow_names(shadow, &whole).size();
  std::printf("%d writers x %d accounts: %d lost, %zu distinct ids, %zu shadow lines\n", kProcs,
              kEach, lost, uids.size(), lines);
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(uids.size(), size_t{kProcs * kEach});
  EXPECT_EQ(lines, size_t{3 + kProcs * kEach}) << "no account twice";
  EXPECT_EQ(passwd.rfind(kBasePasswd, 0), 0u);
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/cnf/etc"),
            (std::vector<std::string>{"passwd", "shadow", "shadow-"}));
}

// Every line of an account file has its fields and its line feed, and the
// file still begins with the accounts it began with.
bool whole_account_file(const std::string& text, const std::string& base, int colons) {
  // The base text is not empty, so an empty file fails the first test and back() is not reached.
  if (text.rfind(base, 0) != 0 || text.back() != '\n') return false;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (std::count(text.begin() + pos, text.begin() + end, ':') != colons) return false;
    pos = end + 1;
  }
  return true;
}

TEST_F(AccountFiles, KilledAddsAndDeletesLeaveWholeFiles) {
  constexpr int kKills = 1000;
  std::mt19937 rng(20261225);
  int torn = 0, orphaned = 0;
  for (int k = 0; k < kKills; ++k) {
    pid_t child = spawn([&] {
      for (int n = 0;; ++n) {
        add_user(nth("t", n).c_str(), "", "1", "0");
        del_user(nth("t", n).c_str());
      }
      return 0;
    });
    ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
    ::kill(child, SIGKILL);
    wait_status(child);
    torn += !whole_account_file(passwd_text(), kBasePasswd, 6) ||
            !whole_account_file(shadow_text(), kBaseShadow, 8);
    orphaned += quorlan::testbed::list_dir("/tmp/cnf/etc").size() > 2;
  }
  std::printf("%d kills during adds and deletes: %d torn files, %d left a temporary file\n", kKills,
              torn, orphaned);
  EXPECT_EQ(torn, 0);
  // The next writer of each file clears what killed writers left behind.
  ASSERT_EQ(add_user("last", "", "1", "0"), 0);
  EXPECT_EQ(quorlan::testbed::list_dir("/tmp/cnf/etc"),
            (std::vector<std::string>{"passwd", "shadow"}));
}

// Injected and real failures of the replacement: the operation reports
// failure, both files stay as they were, and no temporary file remains.
void expect_untouched(const std::string& passwd, const std::string& shadow) {
  EXPECT_EQ(passwd_text(), passwd);
  EXPECT_EQ(shadow_text(), shadow);
  for (const std::string& name : quorlan::testbed::list_dir("/tmp/cnf/etc"))
    EXPECT_EQ(name.find('+'), std::string::npos) << name;
}

TEST_F(AccountFiles, FullDiskKeepsBothFiles) {
  const std::string dir = "/tmp/cnf/etc";
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
  install_in_place(kBasePasswd, kBaseShadow);
  ASSERT_TRUE(qtest::fill_file_system(dir));

  EXPECT_EQ(update_pwd("daemon", "secret"), -1);
  EXPECT_EQ(add_user("ann", "", "1", "0"), 1);
  EXPECT_EQ(del_user("nobody"), 0);
  expect_untouched(kBasePasswd, kBaseShadow);
  // Room again: the same add succeeds, whole.
  ASSERT_EQ(::unlink((dir + "/filler").c_str()), 0);
  EXPECT_EQ(add_user("ann", "", "1", "0"), 0);
  EXPECT_EQ(field(passwd_text(), "ann", 2), "500");
  EXPECT_EQ(field(shadow_text(), "ann", 1), "!");
  ::umount2(dir.c_str(), MNT_DETACH);
}

// A temporary file that cannot be made (a directory with an entry stands at
// its name, which no writer can clear): add_user leaves both files as they
// were, whichever file it blocks (the shadow line, written first, is put
// back), and the same add succeeds once the block is gone.
TEST_F(AccountFiles, BlockedTemporaryFileLeavesBothOrNeither) {
  for (const char* blocked : {"shadow+", "passwd+"}) {
    SCOPED_TRACE(blocked);
    install(kBasePasswd, kBaseShadow);
    const std::string block = "/tmp/cnf/etc/" + std::string(blocked);
    quorlan::testbed::write_file(block + "/in-the-way", "");
    EXPECT_EQ(add_user("ann", "", "1", "0"), 1);
    EXPECT_EQ(passwd_text(), kBasePasswd);
    EXPECT_EQ(shadow_text(), kBaseShadow);
    quorlan::testbed::remove_tree(block);
    EXPECT_EQ(add_user("ann", "", "1", "0"), 0);
    EXPECT_EQ(field(passwd_text(), "ann", 2), "500");
    EXPECT_EQ(field(shadow_text(), "ann", 1), "!");
  }
}

// del_user answers 0 whatever happens; a line it could not remove is told
// by errno and a syslog line.
TEST_F(AccountFiles, DelUserReportsALineItCouldNotRemove) {
  quorlan::testbed::SyslogReceiver syslog;
  quorlan::testbed::write_file("/tmp/cnf/etc/passwd+/in-the-way", "");
  errno = 0;
  EXPECT_EQ(del_user("daemon"), 0);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(passwd_text(), kBasePasswd);
  ASSERT_TRUE(syslog.wait_for(1));
  EXPECT_NE(syslog.lines()[0].text.find("daemon stays in /tmp/cnf/etc/passwd"), std::string::npos)
      << syslog.lines()[0].text;
  quorlan::testbed::remove_tree("/tmp/cnf/etc/passwd+");
  EXPECT_EQ(del_user("daemon"), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(field(passwd_text(), "daemon", 0), "<none>");
  EXPECT_EQ(field(shadow_text(), "daemon", 0), "<none>");
}

TEST_F(AccountFiles, RefusedRenameKeepsBothFiles) {
  // A mount point cannot be renamed over, not even by root.
  for (const std::string& file : {kPasswd, kShadow})
    ASSERT_EQ(::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << file;
  EXPECT_EQ(update_pwd("daemon", "secret"), -1);
  EXPECT_EQ(add_user("ann", "", "1", "0"), 1);
  EXPECT_EQ(del_user("nobody"), 0);
  expect_untouched(kBasePasswd, kBaseShadow);
  // Unmounted again so that the next SetUp can remove the files.
  for (const std::string& file : {kShadow, kPasswd}) ::umount(file.c_str());
}

struct AccountFault {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* fault;
};

class AccountFaults : public AccountFiles, public ::testing::WithParamInterface<AccountFault> {};

TEST_P(AccountFaults, EveryOperationKeepsBothFiles) {
  const std::string enable = std::string("enable name=") + GetParam().fault;
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
  auto op = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"fiu-run", "-x", "-c", enable, QUORLAN_ACCOUNT_OP});
    return quorlan::testbed::run(args);
  };
  EXPECT_EQ(op({"passwd", "daemon", "secret"}).status, 2);
  EXPECT_EQ(op({"add", "ann"}).status, 2);
  EXPECT_EQ(op({"del", "nobody"}).status, 0) << "del_user answers 0 whatever happens";
  expect_untouched(kBasePasswd, kBaseShadow);
  // Without the fault the same operations work.
  EXPECT_EQ(quorlan::testbed::run({QUORLAN_ACCOUNT_OP, "add", "ann"}).status, 0);
  EXPECT_EQ(quorlan::testbed::run({QUORLAN_ACCOUNT_OP, "passwd", "ann", "secret"}).status, 0);
  EXPECT_TRUE(password_is("ann", "secret"));
}

// failinfo is the errno the failing call sets: 28 is ENOSPC and 5 is EIO on Linux.
INSTANTIATE_TEST_SUITE_P(
    Injected, AccountFaults,
    ::testing::Values(AccountFault{"write_enospc", "posix/io/rw/writev,failinfo=28"},
                      AccountFault{"fsync_eio", "posix/io/sync/fsync,failinfo=5"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
