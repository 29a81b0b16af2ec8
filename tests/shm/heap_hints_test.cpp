// What a process remembers of the heap must never change what the heap
// does: the same operations leave the same bytes whether one process with
// hints (some made stale by other processes) runs them, or every operation
// runs in a process of its own.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <random>
#include <vector>

#include "quorlan/shm.h"
#include "tests/shm/child.h"
#include "tests/support/shm_fixture.h"

namespace {

constexpr unsigned kHeapKb = 64;
constexpr int kLive = 200;

struct Step {
  int kind;  // 0 allocate, 1 free, 2 one more reference
  int slot;
  unsigned size;
  bool elsewhere;  // run by another process
};

std::vector<Step> steps() {
  std::mt19937 rng(11);
  std::vector<Step> out;
  for (int i = 0; i < 1500; ++i) {
    const int kind = rng() % 10 < 5 ? 0 : rng() % 10 < 8 ? 1 : 2;
    out.push_back({kind, static_cast<int>(rng() % kLive), 1 + static_cast<unsigned>(rng() % 700),
                   rng() % 10 < 2});
  }
  return out;
}

void fresh_heap(ConfigSegment& cfg) {
  auto* first = reinterpret_cast<ShmBlock*>(reinterpret_cast<char*>(&cfg) + sizeof cfg);
  std::memset(first, 0, kHeapKb * 1024);
  *first = {0, 0, static_cast<int32_t>(kHeapKb * 1024), 0};
  cfg.used_list = 0;
  cfg.free_list = quorlan_addr(first);
}

// The live payloads, seen by every process.
uint32_t* shared_slots() {
  void* mem = mmap(nullptr, sizeof(uint32_t) * kLive, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return mem == MAP_FAILED ? nullptr : static_cast<uint32_t*>(mem);
}

void apply(const Step& s, uint32_t* slots) {
  uint32_t& slot = slots[s.slot];
  switch (s.kind) {
    case 0:
      shm_free_str(quorlan_ptr(slot));
      slot = quorlan_addr(shm_malloc(s.size, 0));
      break;
    case 1:
      shm_free_str(quorlan_ptr(slot));
      slot = 0;
      break;
    default: shm_inc_count(quorlan_ptr(slot)); break;  // and it stays until freed again
  }
}

std::vector<uint8_t> run(const qtest::ShmDatabase& db, bool each_in_its_own, uint32_t* slots) {
  fresh_heap(db.cfg());
  std::memset(slots, 0, sizeof(uint32_t) * kLive);
  for (const Step& s : steps()) {
    if (each_in_its_own || s.elsewhere) {
      EXPECT_EQ(shmtest::wait_child(shmtest::fork_child([&] {
                  apply(s, slots);
                  return 0;
                })),
                0);
    } else {
      apply(s, slots);
    }
  }
  auto* cfg = reinterpret_cast<uint8_t*>(&db.cfg());
  return {cfg + offsetof(ConfigSegment, used_list), cfg + db.segment_size()};
}

TEST(HeapHints, StaleOrFreshTheyLeaveTheBytesTheWalksLeave) {
  qtest::ShmDatabase db({.heap_kb = kHeapKb, .ports = 0, .host_name = ""});
  uint32_t* slots = shared_slots();
  ASSERT_NE(slots, nullptr);
  const auto walked = run(db, true, slots);
  const auto hinted = run(db, false, slots);
  EXPECT_EQ(db.heap_problems(), "");
  EXPECT_TRUE(walked == hinted) << "the hints changed what the heap holds";
}

}  // namespace
