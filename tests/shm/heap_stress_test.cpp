// Several processes allocate, share, check and free texts under one lock
// for thousands of operations; afterwards every invariant holds and every
// byte is accounted for.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <random>

#include "quorlan/shm.h"
#include "testbed/util.h"
#include "tests/shm/child.h"
#include "tests/support/shm_fixture.h"
#include "tests/support/tool_path.h"
#include "tools/creator/creator.h"

namespace {

// Forked children pick random slots in a shared table and allocate, reference or free the text
// recorded there. One database lock covers both the heap call and the slot update, so table and
// heap agree whenever it is free. Once the children have exited, the parent compares the two, runs
// the checking tool, and returns all references to see the heap become one free block.
constexpr int kHeapLock = 10;
constexpr int kProcesses = 4;
constexpr int kOpsEach = 3000;
// Full slots would average about 350 bytes each, some 33,600 in all, which exceeds the 32 KB heap,
// so refused allocations are part of the run.
constexpr int kSlots = 96;

// The texts in use, shared by the processes and guarded by the heap lock.
struct Slot {
  // Usable in every child because fork keeps the database mapped at the same address.
  uint32_t address;  // 0: empty
  int32_t refs;
  uint32_t length;
  // The whole text repeats this letter, so bytes written by a neighbour stand out.
  char fill;
};
struct Table {
  Slot slots[kSlots];
  int mismatches;
  int full;  // allocations refused for want of room
};

bool text_is(const Slot& s) {
  const char* t = static_cast<const char*>(quorlan_ptr(s.address));
  // Catches a stray terminator as well as a lost one, before the letters are compared.
  if (std::strlen(t) != s.length) return false;
  for (uint32_t i = 0; i < s.length; ++i)
    if (t[i] != s.fill) return false;
  return true;
}

// The caller must hold the heap lock.
void one_operation(Table& t, std::mt19937& rng) {
  Slot& s = t.slots[rng() % kSlots];
  if (!s.address) {
    uint32_t length = rng() % 700;
    char fill = static_cast<char>('a' + rng() % 26);
    std::string text(length, fill);
    char* copy = shm_strdup(text.c_str());
    // A refusal is counted, not failed; the slot stays empty for a later try.
    if (!copy) {
      ++t.full;
      return;
    }
    s = {quorlan_addr(copy), 1, length, fill};
    return;
  }
  // Checked before the text is touched, so damage done by earlier operations on other slots is
  // noticed.
  if (!text_is(s)) ++t.mismatches;
  // One draw in three adds a reference, up to 4, and two in three drop one, so texts keep dying
  // and making room.
  switch (rng() % 3) {
    case 0:
      if (s.refs < 4) {
        shm_inc_count(quorlan_ptr(s.address));
        ++s.refs;
      }
      break;
    default:
      shm_free_str(quorlan_ptr(s.address));
      if (--s.refs == 0) s.address = 0;
      break;
  }
}

TEST(HeapStress, ProcessesSharingTheHeapUnderALockLoseNothing) {
  qtest::ShmDatabase db({.heap_kb = 32, .ports = 0, .host_name = ""});
  void* mem =
      mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  // Built in the shared mapping before the forks, so the children's changes reach the parent.
  Table& table = *new (mem) Table{};

  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i)
    pids.push_back(shmtest::fork_child([&, i] {
      std::mt19937 rng(1000 + i);
      for (int op = 0; op < kOpsEach; ++op) {
        db_lock(kHeapLock);
        one_operation(table, rng);
        db_unlock(kHeapLock);
      }
      return 0;
    }));
  for (pid_t p : pids) EXPECT_EQ(shmtest::wait_child(p), 0);
  EXPECT_EQ(table.mismatches, 0);

  // The live texts are exactly the used blocks, with their counts.
  auto report = quorlan::creator::inspect_heap(db.cfg(), db.segment_size());
  EXPECT_TRUE(report.problems.empty()) << db.heap_problems();
  size_t live = 0;
  for (const Slot& s : table.slots) {
    if (!s.address) continue;
    ++live;
    EXPECT_TRUE(text_is(s));
    // The block header takes the 16 bytes before the text.
    EXPECT_EQ(static_cast<const ShmBlock*>(quorlan_ptr(s.address - 16))->refcount, s.refs);
  }
  EXPECT_EQ(report.used_blocks, live);
  EXPECT_EQ(report.used_bytes + report.free_bytes, 32u * 1024);
  auto check = quorlan::testbed::run({qtest::tool_path(), "shm", "check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  // Giving every reference back leaves the heap as it started.
  for (Slot& s : table.slots)
    while (s.address && s.refs-- > 0) shm_free_str(quorlan_ptr(s.address));
  report = quorlan::creator::inspect_heap(db.cfg(), db.segment_size());
  EXPECT_EQ(report.used_blocks, 0u);
  // More than one block would mean that free neighbours were not merged.
  ASSERT_EQ(report.free_blocks, 1u);
  EXPECT_EQ(report.largest_free, 32u * 1024);
  check = quorlan::testbed::run({qtest::tool_path(), "shm", "check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::printf(
      "heap stress: %d processes x %d operations, %zu texts live at the end, %d "
      "allocations refused for room, %d mismatches\n",
      kProcesses, kOpsEach, live, table.full, table.mismatches);
  munmap(mem, sizeof(Table));
}

}  // namespace
