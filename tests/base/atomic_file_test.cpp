// Where a replacement flushes its directory: by the directory's file system,
// whatever its path.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testbed/util.h"
#include "tests/support/tool_path.h"

namespace {

// The fsync calls of one `quorlan conf set` into `dir`, as strace counts
// them: the new file's, and the directory's where it is kept.
int fsyncs_of_a_write(const std::string& dir) {
  const std::string trace = "/tmp/fsync.trace";
  const auto r =
      quorlan::testbed::run({"strace", "-f", "-qq", "-e", "trace=fsync", "-o", trace,
                             qtest::tool_path(), "conf", "set", dir + "/x.cnf", "k", "v"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = quorlan::testbed::read_file(trace).value_or("");
  int calls = 0;
  for (size_t at = text.find("fsync("); at != std::string::npos; at = text.find("fsync(", at + 1))
    ++calls;
  return calls;
}

TEST(Durability, FollowsTheFileSystemNotThePath) {
  // A disk directory of the build tree, mounted below /tmp as the working
  // tree's disk would be.
  std::string disk = std::string(QUORLAN_BINARY_DIR) + "/tests/durable-XXXXXX";
  ASSERT_NE(::mkdtemp(disk.data()), nullptr);
  quorlan::testbed::make_dirs("/tmp/cnf/disk");
  ASSERT_EQ(::mount(disk.c_str(), "/tmp/cnf/disk", nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  quorlan::testbed::make_dirs("/tmp/cnf/ram");
  ASSERT_EQ(::mount("ramfs", "/tmp/cnf/ram", "ramfs", 0, nullptr), 0) << std::strerror(errno);
  quorlan::testbed::make_dirs("/tmp/cnf/mem");
  ASSERT_EQ(::mount("tmpfs", "/tmp/cnf/mem", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  quorlan::testbed::make_dirs("/dev/shm/mem");

  const struct {
    const char* dir;
    bool durable;
  } kDirs[] = {
      {"/tmp/cnf/mem", false},
      {"/dev/shm/mem", false},
      {"/tmp/cnf/ram", false},
      {"/tmp/cnf/disk", true},
  };
  for (const auto& c : kDirs) {
    quorlan::base::LockedDir dir;
    ASSERT_TRUE(dir.lock(c.dir)) << c.dir;
    EXPECT_EQ(dir.durable(), c.durable) << c.dir;
    dir = quorlan::base::LockedDir();
    EXPECT_EQ(fsyncs_of_a_write(c.dir), c.durable ? 2 : 1) << c.dir;
  }
  for (const char* mounted : {"/tmp/cnf/disk", "/tmp/cnf/ram", "/tmp/cnf/mem"}) ::umount(mounted);
  quorlan::testbed::remove_tree(disk);
}

}  // namespace

namespace {

// The writers' lock file: private to its maker, readable (never writable)
// by the directory's group or others only where they may replace its files
// anyway; the umask plays no part.
TEST(WritersLock, LockFileModeFollowsWhoMayWriteTheDirectory) {
  const struct {
    const char* name;
    mode_t dir_mode;
    mode_t lock_mode;
  } kCases[] = {
      {"private", 0755, 0600},
      {"group_writable", 02775, 0640},
      {"world_writable", 0777, 0644},
      // In a sticky directory the others may not replace the files.
      {"sticky", 01777, 0600},
  };
  const mode_t saved = ::umask(0);
  for (const auto& c : kCases) {
    const std::string dir = std::string("/tmp/cnf/lock-") + c.name;
    quorlan::testbed::remove_tree(dir);
    quorlan::testbed::make_dirs(dir);
    ASSERT_EQ(::chown(dir.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
    quorlan::base::LockedDir lock;
    ASSERT_TRUE(lock.lock(dir.c_str())) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/.lock").c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.lock_mode) << c.name;
    EXPECT_EQ(st.st_gid, c.lock_mode & S_IRGRP ? 4242u : 0u) << c.name;
  }
  ::umask(saved);
}

}  // namespace
