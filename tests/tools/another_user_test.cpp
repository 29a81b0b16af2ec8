// The quorlan program run by another user (uid 65534) on what root made
// and keeps from it: a tree, a file or a database that is there but cannot
// be read or written is an I/O error (exit 2) naming the path and the
// system's reason, never "not there", never a success built from built-in
// values, and the library's own messages do not leak onto standard output.
#include <gtest/gtest.h>

#include <sys/shm.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "testbed/util.h"
#include "tests/support/tool_path.h"

namespace {

using quorlan::testbed::RunResult;

const std::string kRoot = QUORLAN_CNF_ROOT;
const std::string kSystem = kRoot + "/system/sys.cnf";
const std::string kPort1 = kRoot + "/ports/port1.cnf";
const std::string kPorts = kRoot + "/ports";
const char* const kBaud = "port->configuration->serial-parameter->baudrate";

RunResult as_root(std::vector<std::string> args) {
  args.insert(args.begin(), qtest::tool_path());
  return quorlan::testbed::run(args);
}

RunResult as_other(std::vector<std::string> args) {
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   qtest::tool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return quorlan::testbed::run(argv);
}

bool can_become_another_user() { return as_other({"--version"}).status == 0; }

// What root keeps from the other user before a case runs.
enum class Locked {
  tree,
  system_file,
  port_file,
  ports_dir,
  board_file,
  plain_file,
  plain_dir,
  database
};

void lock(Locked what) {
  auto close_up = [](const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  switch (what) {
    case Locked::tree: close_up(kRoot, 0700); break;
    case Locked::system_file: close_up(kSystem, 0600); break;
    case Locked::port_file: close_up(kPort1, 0600); break;
    case Locked::ports_dir: close_up(kPorts, 0700); break;
    case Locked::board_file:
      quorlan::testbed::write_file(QUORLAN_BOARD_FILE, "board->port_no=2\n", 0600);
      break;
    case Locked::plain_file:
      quorlan::testbed::write_file("/tmp/rootdir/root.cnf", "a=1\n", 0600);
      break;
    case Locked::plain_dir: quorlan::testbed::make_dirs("/tmp/rootdir", 0700); break;
    case Locked::database: {
      ASSERT_EQ(as_root({"shm", "create"}).status, 0);
      const int id = ::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
      shmid_ds ds{};
      ASSERT_EQ(::shmctl(id, IPC_STAT, &ds), 0);
      ds.shm_perm.mode = 0600;
      ASSERT_EQ(::shmctl(id, IPC_SET, &ds), 0);
      break;
    }
  }
}

struct Case {
  Locked locked;
  std::vector<std::string> args;
  std::string says;  // part of standard error
};

const std::string kDenied = ": Permission denied";

// clang-format off
const Case kCases[] = {
    {Locked::tree, {"conf", "show", "system"}, "cannot read the configuration tree at " + kRoot + kDenied},
    {Locked::tree, {"conf", "show", "sensor", "1"}, "cannot read the configuration tree at " + kRoot + kDenied},
    {Locked::tree, {"conf", "set", "port", "1", "baudrate", "9600"}, "cannot read the configuration tree at " + kRoot + kDenied},
    {Locked::tree, {"shm", "create"}, "cannot read the configuration tree at " + kRoot + kDenied},
    {Locked::tree, {"conf", "get", kPort1, kBaud}, "cannot read " + kPort1 + kDenied},
    {Locked::system_file, {"conf", "show", "system"}, "cannot read " + kSystem + kDenied},
    {Locked::system_file, {"shm", "create"}, "cannot read " + kSystem + kDenied},
    {Locked::system_file, {"conf", "set", "system", "Unit Name", "x"}, "cannot read " + kSystem + kDenied},
    {Locked::port_file, {"conf", "show", "port", "1"}, "cannot read " + kPort1 + kDenied},
    {Locked::port_file, {"shm", "create"}, "cannot read " + kPort1 + kDenied},
    {Locked::ports_dir, {"shm", "create"}, "cannot read " + kPort1 + kDenied},
    {Locked::board_file, {"conf", "defaults", "/tmp/other-tree"}, "cannot read " QUORLAN_BOARD_FILE + kDenied},
    {Locked::plain_file, {"conf", "get", "/etc/shadow", "root"}, "cannot read /etc/shadow" + kDenied},
    {Locked::plain_file, {"conf", "get", "/tmp/rootdir/root.cnf", "a"}, "cannot read /tmp/rootdir/root.cnf" + kDenied},
    {Locked::plain_file, {"conf", "rm", "/tmp/rootdir/root.cnf", "a"}, "cannot read /tmp/rootdir/root.cnf" + kDenied},
    {Locked::plain_file, {"conf", "field", "/tmp/rootdir/root.cnf", "=", "0", "0"}, "cannot read /tmp/rootdir/root.cnf" + kDenied},
    {Locked::plain_file, {"conf", "set", "/tmp/rootdir/root.cnf", "a", "2"}, "cannot read /tmp/rootdir/root.cnf" + kDenied},
    {Locked::plain_dir, {"conf", "set", "/tmp/rootdir/new.cnf", "a", "1"}, "cannot read the directory /tmp/rootdir of /tmp/rootdir/new.cnf" + kDenied},
    {Locked::database, {"shm", "show"}, "cannot read the shared database (segment key 0x" },
    {Locked::database, {"shm", "check"}, kDenied},
    {Locked::database, {"shm", "destroy"}, "removing the configuration segment: Operation not permitted"},
    {Locked::database, {"log", "show"}, kDenied},
    {Locked::database, {"log", "clear"}, kDenied},
    {Locked::database, {"log", "rm", "0"}, kDenied},
};
// clang-format on

class Unreadable : public testing::TestWithParam<Case> {};

TEST_P(Unreadable, IsAnIoErrorWithThePathAndTheCause) {
  if (!can_become_another_user()) GTEST_SKIP() << "needs real root to become another user";
  const Case& c = GetParam();
  ASSERT_EQ(as_root({"conf", "defaults", kRoot, "--ports", "2"}).status, 0);
  lock(c.locked);
  const RunResult r = as_other(c.args);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("quorlan: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << "want: " << c.says << "\n" << r.err;
  EXPECT_EQ(r.out, "") << "nothing reported as done";
  // Nothing made from built-in values.
  if (c.locked != Locked::database) {
    EXPECT_EQ(::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0), -1);
  }
}

std::string name_of(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const auto& a : info.param.args)
    for (char ch : a) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return std::to_string(info.index) + "_" + name.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unreadable, testing::ValuesIn(kCases), name_of);

// A write the file's owner refuses: the path and the cause on standard
// error, the file as it was, and none of the library's menu messages on
// standard output.
TEST(RefusedWrite, NamesThePathAndTheCause) {
  if (!can_become_another_user()) GTEST_SKIP() << "needs real root to become another user";
  ASSERT_EQ(as_root({"conf", "defaults", kRoot, "--ports", "2"}).status, 0);
  quorlan::testbed::write_file("/tmp/rootdir/root.cnf", "a=1\n", 0644);
  const std::string port1 = quorlan::testbed::read_file(kPort1).value_or("");
  struct Write {
    std::vector<std::string> args;
    std::string file;
  } writes[] = {
      {{"conf", "set", "/tmp/rootdir/root.cnf", "a", "2"}, "/tmp/rootdir/root.cnf"},
      {{"conf", "rm", "/tmp/rootdir/root.cnf", "a"}, "/tmp/rootdir/root.cnf"},
      {{"conf", "set", "port", "1", "baudrate", "9600"}, kPort1},
  };
  for (const Write& w : writes) {
    const RunResult r = as_other(w.args);
    EXPECT_EQ(r.status, 2) << w.args[1];
    EXPECT_EQ(r.err, "quorlan: cannot write " + w.file + kDenied + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(quorlan::testbed::read_file("/tmp/rootdir/root.cnf").value_or(""), "a=1\n");
  EXPECT_EQ(quorlan::testbed::read_file(kPort1).value_or(""), port1);
}

}  // namespace
