// Attaching the segments: sizes, the fixed address, the magic word, the
// second attach, the log pointers and what stands before any attach.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/shm.h>

#include <climits>
#include <cstring>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tests/support/shm_fixture.h"

namespace {

// The record starts zeroed, so after a failed shmctl the caller compares against zeros instead of
// stack garbage.
shmid_ds stat_of(int id) {
  shmid_ds ds{};
  EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  return ds;
}

// Used for comparing addresses. The shared records hold absolute 32-bit addresses, which mean the
// same in each process only if the segment is mapped at the same place.
const ConfigSegment* kFixed = reinterpret_cast<const ConfigSegment*>(QUORLAN_CFG_ATTACH_ADDR);

TEST(Segments, NothingIsAttachedBeforeTheFirstCall) {
  // The unattached config pointer has all bits set, the value shmat returns on failure, so a null
  // test does not detect it; the runtime and log pointers start as null.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(db_get_cfg()), ~uintptr_t{0});
  EXPECT_EQ(ser_shmem, db_get_cfg());
  EXPECT_EQ(db_get_rt(), nullptr);
  EXPECT_EQ(mylog, nullptr);
  EXPECT_EQ(eventlog_config, nullptr);
  EXPECT_EQ(datalog_config, nullptr);
  EXPECT_EQ(pconf, nullptr);
  for (unsigned char b : dyn_dns_conf_t) EXPECT_EQ(b, 0);
  EXPECT_EQ(sizeof dyn_dns_conf_t, 36u);
  // No database at all: attach, the runtime lookup and the heap all fail.
  EXPECT_EQ(shm_init(-1), -1);
  EXPECT_EQ(get_rt_shm_id(), -1);
  EXPECT_EQ(shm_malloc(16, 0), nullptr);
  EXPECT_EQ(shm_strdup("x"), nullptr);
  // Passing local + 16 puts the 16 bytes where a block header would be inside the array too, so a
  // write to a supposed header shows up in the comparison.
  char local[32] = {};
  shm_free_str(local + 16);  // must not touch anything
  shm_inc_count(local + 16);
  EXPECT_EQ(std::memcmp(local, std::string(32, '\0').data(), 32), 0);
}

TEST(Segments, CreateMakesBothSegmentsOfTheirSizesAtTheFixedAddress) {
  // An argument of 0 or more creates the segments with a heap of that many KiB, while -1 attaches
  // to existing ones. With 0 the config segment is its 36824-byte header alone.
  int id = shm_init(0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(stat_of(id).shm_segsz, 36824u);
  EXPECT_EQ(stat_of(id).shm_perm.mode & 0777, 0666u);
  int rt = get_rt_shm_id();
  ASSERT_GE(rt, 0);
  EXPECT_EQ(stat_of(rt).shm_segsz, 396048u);
  EXPECT_EQ(stat_of(rt).shm_perm.mode & 0777, 0666u);
  EXPECT_EQ(db_get_cfg(), kFixed);
  EXPECT_NE(db_get_rt(), nullptr);
  // The log pointers of every attach.
  auto* base = reinterpret_cast<uint8_t*>(db_get_cfg());
  // mylog is the start of the runtime segment, while the other two point into the config header,
  // 32 and 24 bytes before its end at 36824.
  EXPECT_EQ(static_cast<void*>(mylog), db_get_rt());
  EXPECT_EQ(eventlog_config, base + 36792);
  EXPECT_EQ(datalog_config, base + 36800);
  // A second create fails while the segment exists, and so does any size
  // whose heap would not fit below 4 GiB.
  EXPECT_EQ(shm_init(0), -1);
  EXPECT_EQ(shm_init(4), -1);
  EXPECT_EQ(shm_init(INT_MAX), -1);
  // System V segments outlive the process, and no ShmDatabase owns these two, so they are removed
  // by hand; left behind, they would make a later create fail.
  shmctl(id, IPC_RMID, nullptr);
  shmctl(rt, IPC_RMID, nullptr);
}

TEST(Segments, CreateWithAHeapSizesTheSegment) {
  qtest::ShmDatabase db({.heap_kb = 3, .ports = 0});
  EXPECT_EQ(stat_of(db.config_id()).shm_segsz, 36824u + 3 * 1024u);
}

TEST(Segments, SecondAttachMapsNothingNew) {
  qtest::ShmDatabase db;
  int id = shm_init(-1);
  EXPECT_EQ(id, db.config_id());
  // shmat raises shm_nattch with each mapping, so an unchanged count shows that the repeated calls
  // map nothing. The baseline is read after one repeat has already run.
  auto attaches = stat_of(id).shm_nattch;
  auto rt_attaches = stat_of(db.runtime_id()).shm_nattch;
  EXPECT_EQ(shm_init(-1), id);
  EXPECT_EQ(shm_init(-1), id);
  EXPECT_EQ(stat_of(id).shm_nattch, attaches);
  EXPECT_EQ(stat_of(db.runtime_id()).shm_nattch, rt_attaches);
  EXPECT_EQ(db_get_cfg(), kFixed);
  EXPECT_EQ(get_rt_shm_id(), db.runtime_id());
}

TEST(Segments, AttachFromAnotherProcessLandsAtTheFixedAddress) {
  // With in_child this process starts out unattached, as the next check confirms, so shm_init(-1)
  // has to do a real first attach.
  qtest::ShmDatabase db({.in_child = true});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(db_get_cfg()), ~uintptr_t{0});
  ASSERT_EQ(shm_init(-1), db.config_id());
  EXPECT_EQ(db_get_cfg(), kFixed);
  EXPECT_EQ(db.cfg().magic, QUORLAN_CFG_MAGIC);
  EXPECT_STREQ(qtest::ShmDatabase::str(db.cfg().host_name), "quorlan-test");
  EXPECT_EQ(db.cfg().semaphore_set, db.semaphore_set());
}

TEST(Segments, AttachWaitsForTheMagicWordAndCompletesLater) {
  // Without the magic word the attach must fail and leave the runtime and log pointers null; once
  // finish() has run, the same call succeeds.
  qtest::ShmDatabase db({.write_magic = false, .in_child = true});
  EXPECT_EQ(shm_init(-1), -1);
  EXPECT_EQ(db_get_rt(), nullptr);
  EXPECT_EQ(mylog, nullptr);
  db.finish();
  EXPECT_EQ(shm_init(-1), db.config_id());
  EXPECT_EQ(db_get_cfg(), kFixed);
  EXPECT_EQ(static_cast<void*>(mylog), db_get_rt());
  EXPECT_NE(mylog, nullptr);
}

TEST(Segments, AttachFailsWhenTheFixedAddressIsTaken) {
  qtest::ShmDatabase db({.in_child = true});
  void* want = reinterpret_cast<void*>(QUORLAN_CFG_ATTACH_ADDR);
  // One page is enough to block the fixed address. MAP_FIXED_NOREPLACE fails instead of replacing
  // a mapping that is already there.
  void* p = mmap(want, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(p, want);
  EXPECT_EQ(shm_init(-1), -1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(db_get_cfg()), ~uintptr_t{0});
  munmap(p, 4096);
  // Succeeds once the page is gone, so the failed attempt left nothing behind that hinders a
  // retry.
  EXPECT_EQ(shm_init(-1), db.config_id());
}

TEST(Segments, AttachFailsWithoutTheRuntimeSegment) {
  qtest::ShmDatabase db({.in_child = true});
  // The config segment is left in place, so the -1 below shows that an attach needs both segments.
  shmctl(db.runtime_id(), IPC_RMID, nullptr);
  EXPECT_EQ(shm_init(-1), -1);
  EXPECT_EQ(get_rt_shm_id(), -1);
}

// The arguments go to mylog, eventlog_config and datalog_config in that order, and the call
// attaches nothing.
TEST(Segments, InitLogStoresThePointersOnly) {
  int a = 0, b = 0, c = 0;
  init_log(&a, &b, &c);
  EXPECT_EQ(static_cast<void*>(mylog), &a);
  EXPECT_EQ(static_cast<void*>(eventlog_config), &b);
  EXPECT_EQ(static_cast<void*>(datalog_config), &c);
  EXPECT_EQ(db_get_rt(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(db_get_cfg()), ~uintptr_t{0});
}

}  // namespace
