// Another process (an attacker of the tests' own) flips words of the heap
// and of the log state in a tight loop while the library allocates, frees,
// adds and removes. The library may refuse work and the heap may end up
// damaged, but no call may crash and nothing may be written past the
// segment. The figures go to standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tests/shm/hostile.h"
#include "tests/support/attacker.h"
#include "tests/support/shm_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kHeapKb = 16;
constexpr int kFlipsPerRound = 256;

// Values that break a check made once and trusted again: sizes past the
// end, negative, zero, off the grid; addresses outside, into the header,
// onto themselves.
uint32_t hostile_value(std::mt19937& rng, uint32_t word_addr) {
  const uint32_t heap = QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE;
  switch (rng() % 8) {
    case 0: return kHeapKb * 1024 + 4096;
    case 1: return 0x80000000u;
    case 2: return 0;
    case 3: return 24;
    case 4: return word_addr & ~15u;
    case 5: return QUORLAN_CFG_ATTACH_ADDR;
    case 6: return heap + (rng() % (kHeapKb * 64)) * 16;
    default: return static_cast<uint32_t>(rng());
  }
}

// A block a few steps down a list, found the way the library would find it
// (the attacker's own walk checks what it follows).
uint32_t block_on(uint32_t head, std::mt19937& rng) {
  const uint32_t heap = QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE;
  const uint32_t end = heap + kHeapKb * 1024;
  uint32_t a = head;
  for (unsigned steps = rng() % 8; steps-- > 0;) {
    if (a < heap || a + 16 > end || a % 16) return heap;
    const uint32_t next =
        __atomic_load_n(&static_cast<ShmBlock*>(quorlan_ptr(a))->next, __ATOMIC_RELAXED);
    if (!next) break;
    a = next;
  }
  return a < heap || a + 16 > end || a % 16 ? heap : a;
}

// One round of the attacker: words of block headers on the two lists and
// anywhere on the heap's grid, the two list heads, the logs' counts, next
// slot and policy.
void flip_round(std::mt19937& rng) {
  ConfigSegment* cfg = db_get_cfg();
  auto* area = reinterpret_cast<LogArea*>(mylog);
  const uint32_t heap = QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE;
  for (int i = 0; i < kFlipsPerRound; ++i) {
    uint32_t* word;
    switch (rng() % 8) {
      case 0: word = &cfg->free_list; break;
      case 1: word = &cfg->used_list; break;
      case 2:
        word = reinterpret_cast<uint32_t*>(&area->data_state.count + (rng() % 2 ? -4 : 0));
        break;  // count, or next_slot 16 bytes before it
      case 3: word = reinterpret_cast<uint32_t*>(&area->event_state.count); break;
      case 4: word = reinterpret_cast<uint32_t*>(datalog_config); break;  // the policy byte
      case 5:
      case 6: {
        const uint32_t head =
            __atomic_load_n(rng() % 2 ? &cfg->free_list : &cfg->used_list, __ATOMIC_RELAXED);
        word = static_cast<uint32_t*>(quorlan_ptr(block_on(head, rng) + 4 * (1 + rng() % 3)));
        break;
      }
      default: {
        const uint32_t block = heap + (rng() % (kHeapKb * 64)) * 16;
        word = static_cast<uint32_t*>(quorlan_ptr(block + 4 * (1 + rng() % 3)));
      }
    }
    shmtest::flip(word, hostile_value(rng, quorlan_addr(word)), static_cast<int>(rng() % 400));
  }
}

// The root caller's mix of heap and log operations. Every so often it lays
// the heap out afresh, as the creator does, so that the flips keep meeting
// a heap that works rather than one they have already ruined.
struct Caller {
  std::mt19937 rng{7};
  void* live[32] = {};
  unsigned calls = 0;
  void fresh_heap() {
    ConfigSegment* cfg = db_get_cfg();
    auto* first = reinterpret_cast<ShmBlock*>(reinterpret_cast<char*>(cfg) + sizeof *cfg);
    *first = {0, 0, static_cast<int32_t>(kHeapKb * 1024), 0};
    cfg->used_list = 0;
    cfg->free_list = quorlan_addr(first);
    for (void*& p : live) p = nullptr;
  }
  void operator()() {
    if (calls++ % 512 == 0) fresh_heap();
    void*& slot = live[rng() % 32];
    switch (rng() % 8) {
      case 0:
      case 1:
        shm_free_str(slot);
        slot = shm_malloc(rng() % 600, 0);
        break;
      case 2: shm_inc_count(slot); break;
      case 3:
        shm_free_str(slot);
        slot = shm_strdup("a text of the caller's");
        break;
      case 4: AddDataLogFileEntry(1, 1, 1, 1.0f, 0, "reading"); break;
      case 5: {
        const int list[] = {0, 3, 900, 999};
        RemoveBulkDataLogFileEntries(list, 4);
        RemoveBulkLogFileEntries(list, 4);
        break;
      }
      case 6:
        RemoveDataLogFileEntry(static_cast<int>(rng() % 1000));
        RemoveLogFileEntry(static_cast<int>(rng() % 1000));
        break;
      default:
        if (DataLogFileEntry* e = GetDataLogFileEntry(static_cast<int>(rng() % 1000))) {
          volatile uint8_t sensor = e->sensor;
          (void)sensor;
        }
        if (LogFileEntry* e = GetLogFileEntry(static_cast<int>(rng() % 1000))) {
          volatile int32_t t = e->time;
          (void)t;
        }
    }
  }
};

TEST(HostileSegment, FlippedWordsCrashNothingAndWriteNothingOutside) {
  qtest::ShmDatabase db({.heap_kb = kHeapKb, .ports = 0, .host_name = ""});
  // A full data log that has wrapped, and a full event log.
  InitLogFile(1000);
  for (int i = 0; i < 1200; ++i) AddDataLogFileEntry(1, i, 1, 1.0f, 0, "seed");
  shmtest::SegmentGuard guard(QUORLAN_CFG_ATTACH_ADDR, db.segment_size());

  qtest::AttackerLoop attacker([] {
    static std::mt19937 rng(42);
    flip_round(rng);
  });
  Caller caller;
  const auto outcome = shmtest::run_rounds(4, 500ms, [&] { caller(); });
  const unsigned long flips = attacker.rounds() * kFlipsPerRound;
  std::printf("hostile segment: %lu operations, %lu flips, %d crashes\n", outcome.operations, flips,
              outcome.crashes);
  EXPECT_GT(outcome.operations, 0u);
  EXPECT_GT(flips, 0u);
  EXPECT_EQ(outcome.crashes, 0);
  EXPECT_TRUE(guard.intact()) << "a write landed past the segment's end";
}

}  // namespace
