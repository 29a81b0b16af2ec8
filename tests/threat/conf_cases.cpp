// The hostile neighbour's cases for the conf subsystem (see cases.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "testbed/util.h"
#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {
namespace {

using namespace std::chrono_literals;

constexpr int kTimedOut = -1;

// `fn`'s result from a child process, or kTimedOut when it has not finished
// within `limit` (the child is then killed).
int finishes_within(std::chrono::milliseconds limit, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return kTimedOut;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The attacker takes every lock of `dir` it can: the directory's own flock,
// and the writers' lock file's when it may open it. True when it holds at
// least the directory.
bool lock_what_a_reader_can(const std::string& dir) {
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || ::flock(d, LOCK_EX | LOCK_NB) != 0) return false;
  const int lock = ::open((dir + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
  return true;
}

}  // namespace

void writer_lock_held_by_a_reader() {
  const std::string dir = "/tmp/cnf/.cnf/system", file = dir + "/sys.cnf";
  quorlan::testbed::make_dirs(dir, 0755);
  quorlan::testbed::write_file(file, "k=old\n", 0644);
  // The lock file of an earlier write is there already.
  ASSERT_EQ(write_conf(file.c_str(), "k", "first"), 0);
  qtest::AttackerHold hold([&] { return lock_what_a_reader_can(dir); });
  ASSERT_TRUE(hold.holding());
  EXPECT_EQ(finishes_within(5s, [&] { return write_conf(file.c_str(), "k", "second"); }), 0);
  EXPECT_EQ(quorlan::testbed::read_file(file), "k=second\n");
}

void created_files_under_umask_000() {
  const std::string root = "/tmp/cnf/umask";
  quorlan::testbed::remove_tree(root);
  quorlan::testbed::make_dirs(root + "/src/sub", 0755);
  quorlan::testbed::write_file(root + "/src/sub/a.cnf", "a=1\n", 0644);
  const mode_t saved = ::umask(0);
  EXPECT_EQ(write_conf((root + "/new.cnf").c_str(), "k", "v"), 0);
  EXPECT_EQ(copy_file((root + "/src/sub").c_str(), root.c_str(), "a.cnf"), 0);
  EXPECT_EQ(copy_files_dir((root + "/src").c_str(), (root + "/tree/dst").c_str()), 0);
  ::umask(saved);

  const struct {
    const char* path;
    mode_t mode;
  } kCreated[] = {
      {"/new.cnf", 0644},
      {"/.lock", 0600},
      {"/a.cnf", 0644},
      {"/tree", 0755},
      {"/tree/dst", 0755},
      {"/tree/dst/sub", 0755},
      {"/tree/dst/sub/a.cnf", 0644},
  };
  for (const auto& c : kCreated) {
    struct stat st {};
    ASSERT_EQ(::stat((root + c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
  }
}

void board_copy_raced_in_tmp() {
  // The driver's status file: a tmpfs over the driver directory of the
  // sandbox's own /proc view.
  ASSERT_EQ(::mount("tmpfs", "/proc/tty/driver", "tmpfs", 0, "mode=0755"), 0);
  std::string status = "serinfo:1.0 driver revision:\n";
  for (int i = 0; i < 8; ++i) status += std::to_string(i) + ": uart:XR16C854 irq:5\n";
  quorlan::testbed::write_file("/proc/tty/driver/xrserial", status);
  // /tmp as on the appliance: anyone may create there. The attacker keeps
  // something of its own at the copy's old fixed path, which a root
  // caller's unlink cannot remove.
  ASSERT_EQ(::chmod("/tmp", 01777), 0);
  qtest::AttackerLoop planter([] {
    ::mkdir("/tmp/prod_info", 0755);
    ::usleep(100);
  });
  int right = 0;
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) right += get_serial_ports() == 8;
  EXPECT_EQ(right, kCalls);
  ::unlink("/etc/board.cnf");
  EXPECT_EQ(update_product_type(), 0);
  EXPECT_EQ(
      quorlan::testbed::read_file("/etc/board.cnf").value_or("").rfind("board->port_no=8\n", 0),
      0u);
  EXPECT_GT(planter.rounds(), 0u);
}

void line_break_in_a_value() {
  const std::string file = "/tmp/cnf/.cnf/system/sys.cnf";
  quorlan::testbed::make_dirs("/tmp/cnf/.cnf/system", 0755);
  const std::string before = "k=5\nother=1\n";
  const struct {
    const char* key;
    const char* value;
  } kRefused[] = {
      {"k", "6\ninjected=7"},
      {"k", "6\rinjected=7"},
      {"k\ninjected", "7"},
      {"k\r", "7"},
      {"k", "\n"},
  };
  for (const auto& c : kRefused) {
    quorlan::testbed::write_file(file, before, 0644);
    EXPECT_EQ(write_conf(file.c_str(), c.key, c.value), -1) << c.key << "=" << c.value;
    EXPECT_EQ(quorlan::testbed::read_file(file), before) << c.key << "=" << c.value;
    char value[QUORLAN_CONF_VALUE_MAX];
    EXPECT_EQ(read_conf(file.c_str(), "injected", value), -1);
  }
}

void port_numbers_out_of_range() {
  const std::string root = "/tmp/cnf/.cnf", ports = root + "/ports";
  quorlan::testbed::remove_tree(ports);
  quorlan::testbed::make_dirs(ports, 0755);
  const std::string port1 = ports + "/port1.cnf";
  const std::string kept =
      "port->configuration->serial-setting->baud_rate=9\n"
      "port->configuration->access_list->user_name0=alice\n";
  quorlan::testbed::write_file(port1, kept, 0644);
  for (int bad : {65, 100, 999999999, INT_MAX, -1, INT_MIN}) {
    SCOPED_TRACE(bad);
    for (int category = 0; category <= 6; ++category) {
      EXPECT_EQ(copy_port_settings(category, 1, bad, root.c_str()), 0);
      // A port without a file would copy empty values over port 1's.
      EXPECT_EQ(copy_port_settings(category, bad, 1, root.c_str()), 0);
    }
    EXPECT_EQ(copy_port_access(bad, 1, root.c_str()), 0);
    EXPECT_EQ(copy_port_access(1, bad, root.c_str()), 0);
    EXPECT_EQ(remove_port_gruser(&menulist118111, nullptr, bad, 0, root.c_str()), 0);
    EXPECT_EQ(add_port_gruser(&menulist118111, "mallory", bad, 0, root.c_str()), -1);
  }
  EXPECT_EQ(quorlan::testbed::list_dir(ports), std::vector<std::string>{"port1.cnf"});
  EXPECT_EQ(quorlan::testbed::read_file(port1), kept);
}

void tcp_port_increment_overflow() {
  const std::string root = "/tmp/cnf/.cnf", ports = root + "/ports";
  quorlan::testbed::remove_tree(ports);
  quorlan::testbed::make_dirs(ports, 0755);
  quorlan::testbed::write_file("/etc/board.cnf", "board->port_no=4\n");
  const std::string kept = "port->configuration->port-setting->tcp_port_no=7001\n";
  quorlan::testbed::write_file(ports + "/port1.cnf", kept, 0644);
  // INT_MAX + P does not exist; neither do numbers past 99999 in the files.
  for (int first : {INT_MAX, INT_MAX - 2, 99996, -1, INT_MIN}) {
    EXPECT_EQ(set_inc_tcp_port(first, root.c_str()), 0) << first;
    EXPECT_EQ(quorlan::testbed::list_dir(ports), std::vector<std::string>{"port1.cnf"}) << first;
    EXPECT_EQ(quorlan::testbed::read_file(ports + "/port1.cnf"), kept) << first;
  }
  EXPECT_EQ(set_inc_tcp_port(99995, root.c_str()), 0) << "the last number is 99999";
  char value[QUORLAN_CONF_VALUE_MAX];
  ASSERT_EQ(read_conf((ports + "/port4.cnf").c_str(),
                      "port->configuration->port-setting->tcp_port_no", value),
            0);
  EXPECT_STREQ(value, "99999");
}

void account_writers_stalled_by_a_reader() {
  const std::string dir = "/tmp/cnf/etc";
  quorlan::testbed::make_dirs(dir, 0755);
  quorlan::testbed::write_file(dir + "/passwd", "root:x:0:0:root:/root:/bin/sh\n", 0644);
  quorlan::testbed::write_file(dir + "/shadow", "root:*:19000:0:99999:7:::\n", 0600);
  quorlan::testbed::write_file("/etc/group", "root:x:0:\nadmin:x:90:\nuser:x:91:\n", 0644);
  for (const char* name : {"passwd", "shadow"}) {
    const std::string link = std::string("/etc/") + name;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink((dir + "/" + name).c_str(), link.c_str()), 0);
  }
  ASSERT_EQ(add_user("first", "", "1", "0"), 0);  // the lock file is made

  qtest::AttackerHold hold([&] { return lock_what_a_reader_can(dir); });
  ASSERT_TRUE(hold.holding());
  EXPECT_EQ(finishes_within(5s, [] { return add_user("second", "", "1", "0"); }), 0);
  // update_pwd does not wait for a lock: held by another, it fails at once.
  EXPECT_EQ(finishes_within(5s, [] { return update_pwd("second", "secret") == 0 ? 0 : 1; }), 0);
  EXPECT_NE(quorlan::testbed::read_file(dir + "/shadow").value_or("").find("second:$1$"),
            std::string::npos);
}

}  // namespace threat
