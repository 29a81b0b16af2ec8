// What the other subsystems read from the segment: one bounds rule for
// records, texts and heap blocks.
#include "shm/segment.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>

#include "tests/support/low_memory.h"
#include "tests/support/shm_fixture.h"

namespace {

using qtest::ShmDatabase;
using quorlan::shm::attached;
using quorlan::shm::heap_room;
using quorlan::shm::port_record;
using quorlan::shm::text;

quorlan_addr_t segment_end(const ShmDatabase& db) {
  return quorlan_addr(&db.cfg()) + db.segment_size();
}

TEST(Segment, NothingWithoutAnAttachedSegment) {
  EXPECT_FALSE(attached());
  EXPECT_EQ(port_record(1), nullptr);
  EXPECT_EQ(heap_room(QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE + 16), std::nullopt);
}

TEST(Segment, ACallerThatResetsSerShmemIsDetached) {
  ShmDatabase db;
  ASSERT_TRUE(attached());
  EXPECT_EQ(attached().size, db.segment_size());
  ConfigSegment* kept = ser_shmem;
  ser_shmem = reinterpret_cast<ConfigSegment*>(~uintptr_t{0});
  EXPECT_FALSE(attached());
  EXPECT_EQ(port_record(1), nullptr);
  ser_shmem = kept;
}

TEST(Segment, PortRecordsLieWhollyInsideTheSegment) {
  ShmDatabase db({.heap_kb = 1});
  EXPECT_EQ(port_record(-1), nullptr);
  EXPECT_EQ(port_record(0), &db.cfg().ports[0]);
  EXPECT_EQ(port_record(QUORLAN_MAX_PORTS), &db.cfg().ports[QUORLAN_MAX_PORTS]);
  // Past the declared records, a record is reached by its offset while it
  // ends inside the segment.
  const int last =
      static_cast<int>((db.segment_size() - offsetof(ConfigSegment, ports)) / sizeof(PortConfig)) -
      1;
  ASSERT_GT(last, QUORLAN_MAX_PORTS);
  auto* first = reinterpret_cast<uint8_t*>(&db.cfg().ports[0]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(port_record(last)), first + sizeof(PortConfig) * last);
  EXPECT_EQ(port_record(last + 1), nullptr);
}

TEST(Segment, TextsOfASegmentRecordStayInsideTheSegment) {
  ShmDatabase db({.heap_kb = 4});
  const PortConfig* r = port_record(1);
  ASSERT_NE(r, nullptr);
  // The last bytes of the segment: a text ending exactly at the end, and
  // one that runs into the end without a NUL.
  char* end = reinterpret_cast<char*>(quorlan_ptr(segment_end(db)));
  std::memcpy(end - 4, "abc", 4);
  char low[] = "outside";
  void* mapped = qtest::map_below_4gib(4096);
  ASSERT_NE(mapped, MAP_FAILED);
  std::memcpy(mapped, low, sizeof low);
  const quorlan_addr_t outside = quorlan_addr(mapped);

  EXPECT_EQ(text(r, 0), "");
  EXPECT_EQ(text(r, r->name), "port1");
  EXPECT_EQ(text(r, quorlan_addr(end - 4)), "abc");
  end[-1] = 'd';
  EXPECT_EQ(text(r, quorlan_addr(end - 4)), "") << "no NUL before the segment's end";
  EXPECT_EQ(text(r, outside), "") << "a segment record points only into the segment";

  // A caller's own record may point into the caller's memory.
  PortConfig own{};
  EXPECT_EQ(text(&own, outside), "outside");
  EXPECT_EQ(text(&own, quorlan_addr(end - 4)), "") << "inside, the segment's bound holds";
  ::munmap(mapped, 4096);
}

TEST(Segment, HeapRoomIsTheRestOfTheAllocatedBlock) {
  ShmDatabase db({.heap_kb = 4});
  auto* payload = static_cast<char*>(shm_malloc(40, 0));  // a 64-byte block
  ASSERT_NE(payload, nullptr);
  const quorlan_addr_t a = quorlan_addr(payload);
  const quorlan_addr_t heap = quorlan_addr(&db.cfg()) + QUORLAN_CFG_HEADER_SIZE;
  struct Case {
    const char* what;
    quorlan_addr_t at;
    std::optional<size_t> room;
  } cases[] = {
      {"payload start", a, 48},         {"inside the payload", a + 47, 1},
      {"the block's header", a - 1, 0}, {"the segment header", quorlan_addr(&db.cfg()) + 100, 0},
      {"a free block", heap + 16, 0},   {"past the segment", segment_end(db), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(heap_room(c.at), c.room) << c.what;
  shm_free_str(payload);
  EXPECT_EQ(heap_room(a), 0u) << "a freed block has no room";
}

}  // namespace
