// Filling a connection record from its port's record.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "quorlan/shm.h"
#include "tests/shm/child.h"
#include "tests/support/shm_fixture.h"

namespace {

using qtest::ShmDatabase;

// Runs con_init against a test database and checks which connection fields are taken from the
// port's record, which come from the database as a whole and which are cleared. Records are mostly
// filled with a byte pattern first, so a field left alone can be told from one set to zero, and
// refused calls are checked by comparing the raw bytes before and after. The last test holds the
// attach semaphore while a child process makes the call.
std::vector<uint8_t> bytes_of(const PortConnection& c) {
  auto* p = reinterpret_cast<const uint8_t*>(&c);
  return {p, p + sizeof c};
}

TEST(ConInit, NegativePortAttachesOnlyAndLeavesTheRecord) {
  ShmDatabase db({.in_child = true});
  PortConnection c;
  std::memset(&c, 0xAB, sizeof c);
  auto before = bytes_of(c);
  EXPECT_EQ(con_init(-1, &c), -1);
  EXPECT_EQ(bytes_of(c), before);
  EXPECT_EQ(db.cfg().attach_flag, 1);
  EXPECT_NE(mylog, nullptr);
  // A negative number comes back unchanged, and a null record is accepted because nothing is
  // written to it.
  EXPECT_EQ(con_init(-7, nullptr), -7);
}

TEST(ConInit, FailsWithoutADatabaseAndLeavesTheRecord) {
  PortConnection c;
  std::memset(&c, 0x5A, sizeof c);
  auto before = bytes_of(c);
  // This call has to come before the database below is created, since it tests the case where
  // there is none.
  EXPECT_EQ(con_init(3, &c), -1);
  EXPECT_EQ(bytes_of(c), before);
  qtest::ShmDatabase db({.write_magic = false, .in_child = true});
  EXPECT_EQ(con_init(3, &c), -1);  // header not finished
  EXPECT_EQ(bytes_of(c), before);
}

TEST(ConInit, FillsTheRecordFromThePortsRecord) {
  ShmDatabase db({.unit_address = inet_addr("192.0.2.1"),
                  .fill =
                      [](ConfigSegment& cfg) {
                        PortConfig& r = cfg.ports[3];
                        r.port_char = 'K';
                        ShmDatabase::set_text(r.address_text, "10.1.2.3");
                        r.host_address = inet_addr("198.51.100.7");
                        r.mask = inet_addr("255.255.255.0");
                        r.value_t = 17;
                        r.value_r = -4;
                        r.aux_value = 99;
                        // The record's own number is copied, not the argument: con_init(4) returns
                        // 4 while port_number becomes 40.
                        cfg.ports[4].number = 40;  // copied as it stands
                      },
                  .in_child = true});
  PortConnection c;
  std::memset(&c, 0xCD, sizeof c);
  ASSERT_EQ(con_init(3, &c), 3);
  EXPECT_EQ(c.port_number, 3);
  EXPECT_EQ(c.port_char, 'K');
  // The remote address is parsed from the text; host address and mask are copied in binary form.
  EXPECT_EQ(c.remote_address, inet_addr("10.1.2.3"));
  EXPECT_EQ(c.host_address, inet_addr("198.51.100.7"));
  EXPECT_EQ(c.mask, inet_addr("255.255.255.0"));
  EXPECT_EQ(c.value_t, 17);
  EXPECT_EQ(c.value_r, -4);
  EXPECT_EQ(c.aux_value, 99);
  EXPECT_EQ(c.unit_address, inet_addr("192.0.2.1"));
  EXPECT_EQ(c.state, 0);
  EXPECT_STREQ(c.login, "");
  // Everything else is cleared, the caller's fields included.
  EXPECT_EQ(c.reserved0, 0);
  EXPECT_EQ(c.info_text[0], '\0');
  EXPECT_EQ(c.remote_port, 0);
  EXPECT_EQ(c.value_I, 0);
  EXPECT_EQ(c.reserved13160[75], 0);
  ASSERT_EQ(con_init(4, &c), 4);
  EXPECT_EQ(c.port_number, 40);
}

struct AddressCase {
  const char* name;
  const char* address_text;  // null: no text
  uint32_t mask;
  uint32_t want_remote;
  uint32_t want_mask;
};

TEST(ConInit, AddressTextsAndMasks) {
  const AddressCase cases[] = {
      {"no text, no mask", nullptr, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"empty text", "", 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"not an address", "console", inet_addr("255.0.0.0"), 0xFFFFFFFFu, inet_addr("255.0.0.0")},
      {"zero address", "0.0.0.0", 0, 0, 0xFFFFFFFFu},
  };
  ShmDatabase db({.ports = 4});
  for (const auto& k : cases) {
    PortConfig& r = db.port(2);
    ShmDatabase::set_text(r.address_text, k.address_text);
    r.mask = k.mask;
    PortConnection c;
    ASSERT_EQ(con_init(2, &c), 2);
    EXPECT_EQ(c.remote_address, k.want_remote) << k.name;
    EXPECT_EQ(c.mask, k.want_mask) << k.name;
  }
}

TEST(ConInit, RefusesARecordOutsideTheSegmentAndANullRecord) {
  ShmDatabase db({.heap_kb = 0, .ports = 0, .host_name = ""});
  PortConnection c;
  std::memset(&c, 0x11, sizeof c);
  auto before = bytes_of(c);
  // Record 71 still ends inside the header; 72 would not.
  EXPECT_EQ(con_init(71, &c), 71);
  // The accepted call has overwritten the record, so the pattern is restored to make the
  // comparison with before meaningful again.
  std::memset(&c, 0x11, sizeof c);
  EXPECT_EQ(con_init(72, &c), -1);
  EXPECT_EQ(bytes_of(c), before);
  // Unlike with a negative port, a null record is refused here because there would be fields to
  // fill.
  EXPECT_EQ(con_init(1, nullptr), -1);
}

TEST(ConInit, WaitsWhileTheAttachFlagIsLocked) {
  ShmDatabase db;
  // Taken before the fork, so the child finds the semaphore locked from its first step.
  db_lock(QUORLAN_SEM_ATTACH);
  pid_t pid = shmtest::fork_child([] {
    PortConnection c;
    // The child reports through its exit status, which the parent checks after releasing the
    // semaphore.
    return con_init(1, &c) == 1 ? 0 : 1;
  });
  EXPECT_TRUE(shmtest::still_running(pid, std::chrono::milliseconds(200)));
  db_unlock(QUORLAN_SEM_ATTACH);
  EXPECT_EQ(shmtest::wait_child(pid), 0);
  // A value of 1 shows that the child gave back the semaphore it had waited for.
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_ATTACH), 1);
}

}  // namespace
