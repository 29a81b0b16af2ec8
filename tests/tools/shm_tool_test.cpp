// quorlan shm: the database made from a configuration tree, what show and
// check report, and destroy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "testbed/util.h"
#include "tests/support/shm_fixture.h"
#include "tests/support/tool_path.h"

namespace {

using qtest::ShmDatabase;
using qtest::tool_path;
using quorlan::testbed::run;

// Test and tool have to agree on this root: the trees written below are read by a separate
// process, and the factory-values message is matched against the same path.
const std::string kRoot = QUORLAN_CNF_ROOT;

// Puts the tool's path and "shm" in front, so callers pass the verb first. The command runs as its
// own process; a test sees its exit status, its captured output and what it leaves in the kernel.
quorlan::testbed::RunResult shm(std::vector<std::string> args) {
  args.insert(args.begin(), {tool_path(), "shm"});
  return run(args);
}

// The port number goes into the file name without padding, so port 2 is ports/port2.cnf. A failed
// ASSERT here returns from this helper only, and the calling test carries on.
void set_port(int p, const std::string& key, const std::string& value) {
  std::string file = kRoot + "/ports/port" + std::to_string(p) + ".cnf";
  ASSERT_EQ(write_conf(file.c_str(), ("port->configuration->" + key).c_str(), value.c_str()), 0);
}

// One database is followed from create to destroy, so the steps depend on their order and on no
// database existing at the start.
TEST(ShmTool, CreateFillsTheDatabaseFromTheConfigurationTree) {
  for (const char* dir : {"/system", "/network", "/ports"})
    quorlan::testbed::make_dirs(kRoot + dir);
  ASSERT_EQ(write_conf((kRoot + "/system/sys.cnf").c_str(), "system->unit->name", "rack-7"), 0);
  ASSERT_EQ(write_conf((kRoot + "/network/ipconf.cnf").c_str(), "network->interface1->ipv4->ipaddr",
                       "192.0.2.10"),
            0);
  // Only port 2 gets a file. With three ports asked for, that leaves one without a file on each
  // side of it, and the values differ from the factory ones (speed 17 against 12), so a mix-up
  // between file and defaults would show.
  set_port(2, "port-setting->port_name", "router console");
  set_port(2, "port-setting->port_type", "2");
  set_port(2, "port-setting->port_ip_addres", "10.0.0.2");
  set_port(2, "port-setting->tcp_port_no", "7002");
  set_port(2, "serial-parameter->baudrate", "17");
  set_port(2, "serial-parameter->databit", "2");
  set_port(2, "serial-parameter->stopbit", "1");
  set_port(2, "serial-parameter->parity", "2");
  set_port(2, "serial-parameter->flow", "1");
  set_port(2, "authorization->auth_type", "3");
  set_port(2, "authorization->auth_server1", "127.0.0.1");
  set_port(2, "authorization->auth_server2", "127.0.0.2");
  set_port(2, "authorization->timeout", "5");
  set_port(2, "authorization->retry", "2");
  set_port(2, "authorization->secret", "s3cret");
  // Just one half of each pair is switched on, mail on connect and trap on disconnect. The flags
  // must then read 1, 0, 0, 1, which a swap of mail and trap or of connect and disconnect would
  // change.
  set_port(2, "email-trap->connect", "1");
  set_port(2, "email-trap->connect-recp", "ops@example.org");
  set_port(2, "snmp-trap->disconnect", "1");
  set_port(2, "snmp-trap->disconnect-recp", "127.0.0.1");

  auto made = shm({"create", "--heap", "16", "--ports", "3"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The newline right after "1, 3" is part of the match, so a longer list of ports would fail.
  EXPECT_NE(made.out.find("ports without a file in " + kRoot +
                          ", filled with the factory values: 1, 3\n"),
            std::string::npos)
      << made.out;
  // From here the test reads the segment itself instead of the tool's output; this has to succeed
  // before the result of db_get_cfg is dereferenced.
  ASSERT_GE(shm_init(-1), 0);
  const ConfigSegment& cfg = *db_get_cfg();
  EXPECT_EQ(cfg.magic, QUORLAN_CFG_MAGIC);
  EXPECT_STREQ(ShmDatabase::str(cfg.host_name), "rack-7");
  EXPECT_EQ(cfg.unit_address, inet_addr("192.0.2.10"));
  // GETALL writes one unsigned short per semaphore, so the vector needs room for the whole set.
  // Starting at 0 keeps an untouched entry from passing for the expected 1.
  std::vector<unsigned short> sems(QUORLAN_SEM_COUNT, 0);
  ASSERT_EQ(semctl(cfg.semaphore_set, 0, GETALL, sems.data()), 0);
  EXPECT_EQ(sems, std::vector<unsigned short>(QUORLAN_SEM_COUNT, 1));

  const PortConfig& r = cfg.ports[2];
  EXPECT_EQ(r.number, 2);
  EXPECT_STREQ(ShmDatabase::str(r.name), "router console");
  // No key in the tree gives the device: port 2 maps to ttyS1, one below its number.
  EXPECT_STREQ(ShmDatabase::str(r.device), "ttyS1");
  EXPECT_STREQ(ShmDatabase::str(r.address_text), "10.0.0.2");
  EXPECT_EQ(r.port_type, 2);
  EXPECT_EQ(r.tcp_port, 7002);
  EXPECT_EQ((std::vector<int>{r.speed, r.data_bits, r.stop_bits, r.parity, r.flow}),
            (std::vector<int>{17, 2, 1, 2, 1}));
  EXPECT_EQ(r.auth.auth_type, 3);
  EXPECT_STREQ(ShmDatabase::str(r.auth.auth_server1), "127.0.0.1");
  EXPECT_STREQ(ShmDatabase::str(r.auth.auth_server2), "127.0.0.2");
  EXPECT_GE(static_cast<const ShmBlock*>(quorlan_ptr(r.auth.auth_server2 - 16))->size, 16 + 151);
  EXPECT_EQ(r.auth.timeout, 5);
  EXPECT_EQ(r.auth.retry, 2);
  EXPECT_STREQ(ShmDatabase::str(r.auth.secret), "s3cret");
  EXPECT_EQ(r.auth.auth_realm1, 0u);  // absent texts are null
  EXPECT_EQ((std::vector<int>{r.mail_on_connect, r.mail_on_disconnect, r.trap_on_connect,
                              r.trap_on_disconnect}),
            (std::vector<int>{1, 0, 0, 1}));
  EXPECT_STREQ(ShmDatabase::str(r.connect_mail_to), "ops@example.org");
  EXPECT_STREQ(ShmDatabase::str(r.disconnect_trap_to), "127.0.0.1");
  EXPECT_EQ(r.connect_trap_to, 0u);
  // A port without a file takes the factory file's values, as `quorlan conf
  // defaults` writes them: 4800 baud (12), data bits code 1, authentication 1.
  const PortConfig& fileless = cfg.ports[3];
  EXPECT_STREQ(ShmDatabase::str(fileless.name), "port");
  EXPECT_EQ((std::vector<int>{fileless.speed, fileless.data_bits, fileless.auth.auth_type,
                              fileless.auth.retry, fileless.pam_word_a}),
            (std::vector<int>{12, 1, 1, 1, 1}));
  EXPECT_EQ(cfg.ports[4].number, 0);  // not filled

  auto shown = shm({"show"});
  EXPECT_EQ(shown.status, 0);
  // The 16 given to --heap is in KB, hence 16 * 1024 = 16384 bytes. A single free block means that
  // filling the database left no holes between the texts.
  for (const char* want : {"magic 0xf012345c", "host name \"rack-7\"  unit address 192.0.2.10",
                           "router console", "heap: 16384 bytes", "free: 1 blocks"})
    EXPECT_NE(shown.out.find(want), std::string::npos) << want << "\n" << shown.out;
  auto checked = shm({"check"});
  EXPECT_EQ(checked.status, 0) << checked.out;

  // An existing database gives status 2, unlike the status 1 for a missing one further down.
  auto again = shm({"create"});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;

  // The set's id is kept in the database, so it is copied out before destroy; the semctl check
  // afterwards needs it.
  int set = cfg.semaphore_set;
  EXPECT_EQ(shm({"destroy"}).status, 0);
  // Size 0 without IPC_CREAT only looks the key up, so the check cannot create the segment it
  // expects to be gone.
  EXPECT_EQ(shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0), -1);
  EXPECT_EQ(shmget(static_cast<key_t>(QUORLAN_RT_SHM_KEY), 0, 0), -1);
  EXPECT_EQ(semctl(set, 0, GETVAL), -1);
  for (const char* verb : {"show", "check", "destroy"}) {
    auto gone = shm({verb});
    EXPECT_EQ(gone.status, 1) << verb;
    EXPECT_NE(gone.err.find("no shared database"), std::string::npos) << gone.err;
    EXPECT_NE(gone.err.find("'quorlan shm create' makes it"), std::string::npos) << gone.err;
  }
}

// Without its tree (or with half of one) create refuses and makes nothing:
// built-in values would pass for the unit's configuration.
TEST(ShmTool, CreateRefusesAMissingTree) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"default tree absent", {"create"}, "no configuration tree at " QUORLAN_CNF_ROOT},
      {"--config absent",
       {"create", "--config", "/nonexistent"},
       "no configuration tree at /nonexistent"},
      {"no network file", {"create", "--config", "/tmp/half"}, "no network file"},
  };
  // Gives the third case a tree with a system file but no network file.
  quorlan::testbed::write_file("/tmp/half/system/sys.cnf", "system->unit->name=half\n");
  for (const Case& c : cases) {
    auto r = shm(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("'quorlan conf defaults"), std::string::npos) << r.err;
    // Checked after each case, so a segment left behind is blamed on the command that made it.
    EXPECT_EQ(shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0), -1) << c.name;
  }
}

TEST(ShmTool, UsageErrors) {
  struct Case {
    // Never empty, as the loop names a failing case by args[0].
    std::vector<std::string> args;
    const char* message;  // part of standard error
  } cases[] = {
      {{"create", "--ports", "65"}, "--ports: port '65' out of range: ports are numbered 0"},
      {{"create", "--ports", "0"}, "a board has 1 to 64"},
      {{"create", "--ports", "x"}, "--ports: port 'x' is not a number: ports are numbered 0"},
      {{"create", "--config", ""}, "--config: the configuration root '' names no directory"},
      {{"create", "--heap", "-1"}, "--heap takes the heap's size in KB"},
      {{"create", "--heap", "abc"}, "--heap takes the heap's size in KB, 1 to 1048576; not 'abc'"},
      {{"create", "--heap"}, "--heap needs a value"},
      {{"create", "--size", "3"}, "unknown option '--size'"},
      {{"bogus"}, "usage: quorlan shm create"},
      {{"show", "extra"}, "usage: quorlan shm create"},
  };
  for (const Case& c : cases) {
    auto r = shm(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // One check after the loop covers all the cases: a refused command line must not have created
  // the segment.
  EXPECT_EQ(shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0), -1);
}

struct Damage {
  const char* name;
  std::function<void(ConfigSegment&, ShmBlock&)> apply;  // gets the free block at A
  const char* reported;
};

// Each case damages the live segment, lets the tool examine it from another process, then restores
// it.
TEST(ShmTool, CheckReportsEveryBrokenInvariant) {
  ShmDatabase db({.heap_kb = 4, .ports = 2});
  ShmBlock& first = *static_cast<ShmBlock*>(quorlan_ptr(db.cfg().free_list));
  // The damage below relies on the first free block also being the first block of the heap.
  ASSERT_EQ(quorlan_addr(&first), QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE);
  // Cuts a free block into 64 bytes and the rest, both left on the free list: 1024 would become 64
  // and 960. The second header must be filled first, because it takes its size and link from the
  // values that are then overwritten.
  auto split = [](ShmBlock& b) -> ShmBlock& {
    auto& second = *reinterpret_cast<ShmBlock*>(reinterpret_cast<char*>(&b) + 64);
    second = {0, 0, b.size - 64, b.next};
    b.size = 64;
    b.next = quorlan_addr(&second);
    return second;
  };
  const Damage cases[] = {
      {"size off the grid", [](ConfigSegment&, ShmBlock& b) { b.size += 8; }, "has size"},
      {"gap", [](ConfigSegment&, ShmBlock& b) { b.size -= 32; }, "belong to no block"},
      {"zero count",
       [](ConfigSegment& c, ShmBlock&) {
         // The block stays on the used list, so the count contradicts the list it is on. This
         // needs at least one used block.
         static_cast<ShmBlock*>(quorlan_ptr(c.used_list))->refcount = 0;
       },
       "has count 0"},
      {"touching free blocks", [&](ConfigSegment&, ShmBlock& b) { split(b); }, "touch"},
      {"free list out of order",
       [&](ConfigSegment& c, ShmBlock& b) {
         // Links the higher block to the lower one, which then ends the list; sizes still add up,
         // so the order is what is wrong.
         ShmBlock& s = split(b);
         b.next = 0;
         s.next = quorlan_addr(&b);
         c.free_list = quorlan_addr(&s);
       },
       "out of address order"},
      {"cycle", [](ConfigSegment&, ShmBlock& b) { b.next = quorlan_addr(&b); }, "listed twice"},
      {"block outside the heap", [](ConfigSegment&, ShmBlock& b) { b.next = 0x1000; },
       "off the heap grid"},
      {"block on both lists", [](ConfigSegment& c, ShmBlock& b) { b.next = c.used_list; },
       "listed twice"},
  };
  // Taken before the first damage and over the whole segment, since cases change the list heads as
  // well as the blocks.
  const std::vector<uint8_t> pristine(reinterpret_cast<uint8_t*>(&db.cfg()),
                                      reinterpret_cast<uint8_t*>(&db.cfg()) + db.segment_size());
  for (const auto& d : cases) {
    d.apply(db.cfg(), first);
    auto r = shm({"check"});
    EXPECT_EQ(r.status, 1) << d.name;
    EXPECT_NE(r.out.find(d.reported), std::string::npos) << d.name << ": " << r.out;
    // Restoring in place keeps `first` valid for the next case. The check that follows must pass,
    // or later reports could stem from earlier damage, which is why it is an ASSERT.
    std::memcpy(&db.cfg(), pristine.data(), pristine.size());
    ASSERT_EQ(shm({"check"}).status, 0) << d.name;
  }
}

}  // namespace
