// The shared heap: exact block addresses and sizes, best fit, splitting,
// merging, reference counts, and addresses that are not blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "quorlan/shm.h"
#include "tests/support/shm_fixture.h"

namespace {

using qtest::ShmDatabase;
using qtest::ShmOptions;
using Blocks = std::vector<std::pair<uint32_t, int32_t>>;  // address, size

constexpr uint32_t kHeap = QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE;  // "A"

// A database whose heap holds nothing yet.
ShmOptions empty_heap(unsigned kb) { return {.heap_kb = kb, .ports = 0, .host_name = ""}; }

ShmBlock* header(void* p) { return reinterpret_cast<ShmBlock*>(static_cast<char*>(p) - 16); }
uint32_t addr(void* p) { return quorlan_addr(p); }

Blocks list(quorlan_addr_t head) {
  Blocks out;
  for (quorlan_addr_t a = head; a && out.size() < 10000; a = header(quorlan_ptr(a + 16))->next)
    out.emplace_back(a, header(quorlan_ptr(a + 16))->size);
  return out;
}
Blocks free_list() { return list(db_get_cfg()->free_list); }
Blocks used_list() { return list(db_get_cfg()->used_list); }

// The heap and its two list heads, for "nothing changed".
std::vector<uint8_t> snapshot(const ShmDatabase& db) {
  auto* cfg = reinterpret_cast<uint8_t*>(&db.cfg());
  std::vector<uint8_t> out(cfg + offsetof(ConfigSegment, used_list), cfg + db.segment_size());
  return out;
}

}  // namespace

TEST(Heap, RequestSizesRoundToBlockSizes) {
  ShmDatabase db(empty_heap(4));
  const std::pair<unsigned, int32_t> cases[] = {{0, 32},  {1, 32},  {16, 32},    {17, 48},
                                                {32, 48}, {33, 64}, {1000, 1024}};
  for (auto [size, block] : cases) {
    void* p = shm_malloc(size, 7);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(header(p)->size, block) << size;
    EXPECT_EQ(header(p)->refcount, 1);
    EXPECT_EQ(header(p)->tag, 7u);
    EXPECT_EQ((addr(p) - kHeap) % 16, 0u);
    shm_free_str(p);
  }
  EXPECT_EQ(free_list(), (Blocks{{kHeap, 4096}}));
}

// A 16-byte request (block of 32) from a single free block of `free_size`
// at A: cut from the end when the rest is a block of 32 or more, taken
// whole otherwise.
struct SplitCase {
  int32_t free_size;
  uint32_t want_payload;  // offset from A
  int32_t want_size;
  Blocks want_free;
};

TEST(Heap, ABlockIsCutFromTheEndOrTheFreeBlockTakenWhole) {
  const SplitCase cases[] = {
      {1024, 1008, 32, {{kHeap, 992}}},
      {64, 48, 32, {{kHeap, 32}}},  // need + 32: split, 32 left
      {48, 16, 48, {}},             // need + 16: whole
      {32, 16, 32, {}},             // exactly need
  };
  ShmDatabase db(empty_heap(1));
  for (const auto& k : cases) {
    void* filler = k.free_size < 1024 ? shm_malloc(1024 - k.free_size - 16, 0) : nullptr;
    ASSERT_EQ(free_list(), (Blocks{{kHeap, k.free_size}}));
    void* p = shm_malloc(16, 0);
    EXPECT_EQ(addr(p), kHeap + k.want_payload) << k.free_size;
    EXPECT_EQ(header(p)->size, k.want_size) << k.free_size;
    EXPECT_EQ(free_list(), k.want_free) << k.free_size;
    EXPECT_EQ(used_list().front(), (std::pair<uint32_t, int32_t>{addr(p) - 16, k.want_size}));
    if (k.want_free.empty()) {
      EXPECT_EQ(shm_malloc(1, 0), nullptr);  // free list empty
    }
    shm_free_str(p);
    shm_free_str(filler);
  }
}

TEST(Heap, BestFitTakesTheSmallestAndTheLowestOfEquals) {
  ShmDatabase db(empty_heap(1));
  // From the top down: a 64, b 32, c 64, d 32, e 96, f 32; rest at A.
  void* a = shm_malloc(48, 0);
  void* b = shm_malloc(16, 0);
  void* c = shm_malloc(48, 0);
  void* d = shm_malloc(16, 0);
  void* e = shm_malloc(80, 0);
  void* f = shm_malloc(16, 0);
  (void)b, (void)d, (void)f;
  shm_free_str(a);
  shm_free_str(c);
  shm_free_str(e);
  ASSERT_EQ(free_list().size(), 4u);
  void* p = shm_malloc(48, 0);  // needs 64: c (lower) before a
  EXPECT_EQ(p, c);
  void* q = shm_malloc(60, 0);  // needs 80: e, 96, the smallest that fits; taken whole
  EXPECT_EQ(q, e);
  EXPECT_EQ(header(q)->size, 96);
  EXPECT_EQ(shm_malloc(48, 0), a);
}

TEST(Heap, FreedNeighboursMergeInEitherOrderAndAroundAMiddleBlock) {
  ShmDatabase db(empty_heap(1));
  for (int order = 0; order < 3; ++order) {
    void* x = shm_malloc(16, 0);  // top
    void* y = shm_malloc(16, 0);
    void* z = shm_malloc(16, 0);
    void* keep = shm_malloc(16, 0);  // keeps the rest apart
    Blocks want = {{kHeap, 1024 - 128}};
    if (order == 0) {
      shm_free_str(x);
      shm_free_str(y);
      want.push_back({addr(y) - 16, 64});
    } else if (order == 1) {
      shm_free_str(y);
      shm_free_str(x);
      want.push_back({addr(y) - 16, 64});
    } else {
      shm_free_str(x);
      shm_free_str(z);
      ASSERT_EQ(free_list().size(), 3u);
      shm_free_str(y);  // between two free neighbours: all three merge
      want.push_back({addr(z) - 16, 96});
    }
    EXPECT_EQ(free_list(), want) << "order " << order;
    EXPECT_EQ(db.heap_problems(), "") << "order " << order;
    for (void* p : {x, y, z, keep}) shm_free_str(p);  // double frees are harmless
    ASSERT_EQ(free_list(), (Blocks{{kHeap, 1024}}));
  }
}

TEST(Heap, FreeingEverythingLeavesOneBlockAgain) {
  ShmDatabase db(empty_heap(2));
  std::vector<void*> ps;
  for (unsigned s : {5u, 100u, 17u, 0u, 300u, 64u}) ps.push_back(shm_malloc(s, 0));
  EXPECT_EQ(used_list().front().first + 16u, addr(ps.back()));  // most recent first
  for (size_t i : {3u, 0u, 5u, 1u, 4u, 2u}) shm_free_str(ps[i]);
  EXPECT_EQ(free_list(), (Blocks{{kHeap, 2048}}));
  EXPECT_TRUE(used_list().empty());
}

TEST(Heap, PayloadsAreZeroFilled) {
  ShmDatabase db(empty_heap(1));
  void* p = shm_malloc(100, 0);
  std::memset(p, 0xEE, 112);
  shm_free_str(p);
  void* q = shm_malloc(100, 0);
  ASSERT_EQ(q, p);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(q), static_cast<uint8_t*>(q) + 112),
            std::vector<uint8_t>(112, 0));
}

TEST(Heap, ReferenceCountsKeepABlockUntilTheLastFree) {
  ShmDatabase db(empty_heap(1));
  void* p = shm_malloc(16, 0);
  shm_inc_count(p);
  EXPECT_EQ(header(p)->refcount, 2);
  shm_free_str(p);
  EXPECT_EQ(header(p)->refcount, 1);
  EXPECT_EQ(used_list().size(), 1u);
  shm_free_str(p);
  EXPECT_TRUE(used_list().empty());
  EXPECT_EQ(free_list(), (Blocks{{kHeap, 1024}}));
}

TEST(Heap, StrdupTakesLengthPlusOne) {
  ShmDatabase db(empty_heap(1));
  char* e = shm_strdup("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(header(e)->size, 32);
  EXPECT_EQ(header(e)->tag, 0u);
  EXPECT_STREQ(e, "");
  char* s = shm_strdup("0123456789abcdef");
  EXPECT_EQ(header(s)->size, 48);
  EXPECT_STREQ(s, "0123456789abcdef");
  EXPECT_EQ(shm_strdup(nullptr), nullptr);
  EXPECT_EQ(shm_strdup(std::string(2000, 'x').c_str()), nullptr);
}

TEST(Heap, RequestsThatCannotBeMetReturnNull) {
  ShmDatabase db(empty_heap(1));
  auto before = snapshot(db);
  for (unsigned size : {UINT_MAX, UINT_MAX - 15, UINT_MAX - 31, 0x80000000u, 1009u, 2048u})
    EXPECT_EQ(shm_malloc(size, 0), nullptr) << size;
  EXPECT_EQ(snapshot(db), before);
  void* all = shm_malloc(1008, 0);  // exactly the heap
  EXPECT_EQ(addr(all), kHeap + 16);
  EXPECT_EQ(header(all)->size, 1024);
}

TEST(Heap, AddressesThatAreNotAllocatedBlocksChangeNothing) {
  ShmDatabase db(empty_heap(1));
  char* p = static_cast<char*>(shm_malloc(40, 0));
  char* q = static_cast<char*>(shm_malloc(16, 0));
  shm_free_str(q);  // q is now free
  auto before = snapshot(db);
  int local = 5;
  void* const bad[] = {
      nullptr,
      &local,
      p + 1,
      p + 8,
      p + 16,
      p - 32,
      q,                                                        // freed already: a double free
      reinterpret_cast<char*>(quorlan_ptr(kHeap)),              // header of the free block
      reinterpret_cast<char*>(quorlan_ptr(kHeap + 16)),         // its "payload"
      reinterpret_cast<char*>(db_get_cfg()) + 100,              // the segment header
      reinterpret_cast<char*>(quorlan_ptr(kHeap + 1024 + 16)),  // past the end
  };
  for (void* b : bad) {
    shm_free_str(b);
    shm_inc_count(b);
  }
  EXPECT_EQ(snapshot(db), before);
  EXPECT_EQ(local, 5);
  EXPECT_EQ(header(p)->refcount, 1);
  EXPECT_EQ(db.heap_problems(), "");
}

TEST(Heap, GroupMergesOnlyTouchingBlocks) {
  ShmDatabase db(empty_heap(1));
  void* x = shm_malloc(16, 0);
  void* y = shm_malloc(16, 0);
  shm_free_str(x);
  // Free list: rest at A (960), x at the top; y between them is used.
  ShmBlock* first = static_cast<ShmBlock*>(quorlan_ptr(kHeap));
  shm_group_str(first);
  EXPECT_EQ(free_list().size(), 2u);
  shm_free_str(y);
  EXPECT_EQ(free_list(), (Blocks{{kHeap, 1024}}));
  int32_t size = first->size;
  shm_group_str(first);  // no successor
  shm_group_str(nullptr);
  EXPECT_EQ(first->size, size);
}
