// write_conf under concurrent writers, writers killed mid-write, a full
// disk and failing system calls: the file is always the old or the new
// content, nothing is lost, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "quorlan/conf.h"
#include "testbed/util.h"
#include "tests/support/full_disk.h"
#include "tests/support/tool_path.h"

namespace {

const std::string kDir = "/tmp/cnf/.cnf/system";
const std::string kFile = kDir + "/sys.cnf";

std::string content() { return quorlan::testbed::read_file(kFile).value_or("<missing>"); }

bool only_the_file_remains(const std::string& dir, const std::string& name) {
  return quorlan::testbed::list_dir(dir) == std::vector<std::string>{name};
}

void wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

TEST(CnfReliability, ConcurrentWritersLoseNothing) {
  quorlan::testbed::make_dirs(kDir);
  constexpr int kProcs = 8, kKeys = 200;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "system->w" + std::to_string(p) + "->k" + std::to_string(k);
        // Every key is written twice; only the second value may survive.
        write_conf(kFile.c_str(), key.c_str(), "first");
        if (write_conf(kFile.c_str(), key.c_str(), ("v" + std::to_string(k)).c_str()) != 0)
          ::_exit(1);
      }
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int lost = 0;
  for (int p = 0; p < kProcs; ++p)
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "system->w" + std::to_string(p) + "->k" + std::to_string(k);
      char value[QUORLAN_CONF_VALUE_MAX];
      if (read_conf(kFile.c_str(), key.c_str(), value) != 0 || value != "v" + std::to_string(k))
        ++lost;
    }
  std::printf("concurrent writers: %d processes x %d keys x 2 writes, %d lost\n", kProcs, kKeys,
              lost);
  EXPECT_EQ(lost, 0);
  const std::string text = content();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kProcs * kKeys);
  EXPECT_TRUE(only_the_file_remains(kDir, "sys.cnf"));
}

TEST(CnfReliability, KilledWritersLeaveOldOrNewFile) {
  quorlan::testbed::make_dirs(kDir);
  std::string base;
  for (int i = 0; i < 200; ++i)
    base += "system->k" + std::to_string(i) + "=value-" + std::to_string(i) + "\n";
  const std::string with_a = base + "system->flip=" + std::string(3000, 'a') + "\n";
  const std::string with_b = base + "system->flip=" + std::string(3000, 'b') + "\n";
  quorlan::testbed::write_file(kFile, with_a);

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  constexpr int kKills = 1000;
  int torn = 0, orphans = 0;
  for (int i = 0; i < kKills; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string a(3000, 'a'), b(3000, 'b');
      for (unsigned n = 0;; ++n) write_conf(kFile.c_str(), "system->flip", (n & 1 ? a : b).c_str());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    wait_child(pid);
    std::string now = content();
    if (now != with_a && now != with_b) ++torn;
    if (!only_the_file_remains(kDir, "sys.cnf")) ++orphans;
  }
  // The next writer clears what a killed one left.
  ASSERT_EQ(write_conf(kFile.c_str(), "system->flip", "done"), 0);
  std::printf("killed writers: %d kills, %d torn files, %d left a temporary file\n", kKills, torn,
              orphans);
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(only_the_file_remains(kDir, "sys.cnf"));
  EXPECT_EQ(content(), base + "system->flip=done\n");
}

// write_conf and remove_conf of `key` both fail with the message, and the
// file keeps `old`.
void expect_changes_refused(const std::string& file, const char* key, const std::string& old) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_conf(file.c_str(), key, "new"), -1);
  EXPECT_EQ(remove_conf(file.c_str(), key, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\nError writing to temporary file.\r\nError writing to temporary file.");
  EXPECT_EQ(quorlan::testbed::read_file(file), old);
}

TEST(CnfReliability, FullDiskKeepsOldFile) {
  const std::string dir = "/tmp/cnf/.cnf/full";
  quorlan::testbed::make_dirs(dir);
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0);
  const std::string file = dir + "/port1.cnf";
  const std::string old = "port->a=1\nport->b=" + std::string(20000, 'x') + "\n";
  quorlan::testbed::write_file(file, old);
  // Fill what is left, so that the new copy cannot be written whole.
  ASSERT_TRUE(qtest::fill_file_system(dir));

  expect_changes_refused(file, "port->a", old);
  EXPECT_EQ(quorlan::testbed::list_dir(dir), (std::vector<std::string>{"filler", "port1.cnf"}));
  ::umount(dir.c_str());
}

TEST(CnfReliability, RefusedRenameKeepsOldFile) {
  quorlan::testbed::make_dirs(kDir);
  const std::string old = "system->unit->name=old\n";
  quorlan::testbed::write_file(kFile, old);
  // A mount point cannot be renamed over, not even by root.
  ASSERT_EQ(::mount(kFile.c_str(), kFile.c_str(), nullptr, MS_BIND, nullptr), 0);
  expect_changes_refused(kFile, "system->unit->name", old);
  EXPECT_TRUE(only_the_file_remains(kDir, "sys.cnf"));
  ::umount(kFile.c_str());
}

// Failing system calls, injected into the quorlan program by libfiu.
struct FaultCase {
  const char* name;
  const char* fault;
};

class CnfFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CnfFaults, OldFileStaysAndNoTemporaryRemains) {
  quorlan::testbed::make_dirs(kDir);
  const std::string old = "system->unit->name=old\nsystem->other=1\n";
  quorlan::testbed::write_file(kFile, old);
  std::string enable = std::string("enable name=") + GetParam().fault;
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
  auto r = quorlan::testbed::run({"fiu-run", "-x", "-c", enable, qtest::tool_path(), "conf", "set",
                                  kFile, "system->unit->name", "new"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(quorlan::testbed::read_file(kFile), old);
  EXPECT_TRUE(only_the_file_remains(kDir, "sys.cnf"));
  // Without the fault the same command works.
  r = quorlan::testbed::run(
      {qtest::tool_path(), "conf", "set", kFile, "system->unit->name", "new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(quorlan::testbed::read_file(kFile), "system->unit->name=new\nsystem->other=1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Injected, CnfFaults,
    // The new file is written with one writev and renamed with renameat,
    // which the injector does not reach: a refused rename is a real one,
    // in RefusedRenameKeepsOldFile.
    ::testing::Values(FaultCase{"write_enospc", "posix/io/rw/writev,failinfo=28"},
                      FaultCase{"fsync_eio", "posix/io/sync/fsync,failinfo=5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Copies of many keys under a failing replacement: the destination is the
// old file exactly, never part of the copy. The tiny file systems are sized
// in 4 KiB pages so that one entry or key at a time would still fit, but
// the whole copy does not.
namespace copies {

const std::string kPorts = "/tmp/cnf/.cnf/ports";
const std::string kDst = kPorts + "/port2.cnf";
const std::string kOld =
    "port->configuration->port-setting->port_name=" + std::string(4000, 'o') + "\n";

std::string auth_source() {
  std::string text;
  for (const MenuItem* item :
       {&menulist1151, &menulist1152, &menulist1153, &menulist1154, &menulist1155, &menulist1156,
        &menulist1157, &menulist1158, &menulist1159, &menulist115A, &menulist115B})
    text += std::string(item->param->key) + "=" + std::string(600, 's') + "\n";
  return text;
}

std::string list_source() {
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += "port->configuration->access_list->user_name" + std::to_string(i) + "=" +
            std::string(140, 'a' + i % 26) + std::to_string(i) + "\n";
  return text;
}

enum class Failure { full_disk, refused_rename };

struct CopyCase {
  const char* name;
  Failure failure;
  bool list;  // the access-list copy; else the authentication group
};

class CopyFailure : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFailure, DestinationExactlyAsBefore) {
  const CopyCase& c = GetParam();
  quorlan::testbed::remove_tree(kPorts);
  quorlan::testbed::make_dirs(kPorts);
  if (c.failure == Failure::full_disk) {
    ASSERT_EQ(::mount("tmpfs", kPorts.c_str(), "tmpfs", 0, c.list ? "size=24k" : "size=12k"), 0);
  }
  const std::string src = c.list ? kPorts + "/port1.cnf" : "/tmp/cnf/src/port1.cnf";
  quorlan::testbed::write_file(src, c.list ? list_source() : auth_source());
  quorlan::testbed::write_file(kDst, kOld);
  if (c.failure == Failure::refused_rename) {
    ASSERT_EQ(::mount(kDst.c_str(), kDst.c_str(), nullptr, MS_BIND, nullptr), 0);
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(
      c.list ? copy_port_access(1, 2, "/tmp/cnf/.cnf") : copy_port_auth(src.c_str(), kDst.c_str()),
      0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError writing to temporary file.");
  EXPECT_EQ(quorlan::testbed::read_file(kDst), kOld);
  std::vector<std::string> left = quorlan::testbed::list_dir(kPorts);
  EXPECT_EQ(std::count(left.begin(), left.end(), "port2.cnf+"), 0) << "no temporary file stays";
  ::umount(kDst.c_str());
  ::umount(kPorts.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFailure,
    ::testing::Values(CopyCase{"group_full_disk", Failure::full_disk, false},
                      CopyCase{"group_refused_rename", Failure::refused_rename, false},
                      CopyCase{"list_full_disk", Failure::full_disk, true},
                      CopyCase{"list_refused_rename", Failure::refused_rename, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace copies

}  // namespace
