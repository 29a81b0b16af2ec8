// qtest::ShmDatabase: a shared database for one test, made the way the
// appliance's creating program makes it, and removed at teardown.
//
//   qtest::ShmDatabase db;                       // 64 KiB heap, ports 1..4
//   qtest::ShmDatabase db({.heap_kb = 8, .ports = 2,
//                          .fill = [](ConfigSegment& c) {
//                            c.ports[1].speed = 15;
//                            qtest::ShmDatabase::set_text(c.ports[1].banner, "Hi %p");
//                          }});
//   PortConfig& r = db.port(1);                  // change fields later too
//   qtest::ShmDatabase::set_text(r.device, "/dev/pts/3");
//
// What the constructor does, in this order, in the calling process:
//   shm_init(heap_kb) (both segments, the test process stays attached);
//   a semaphore set of QUORLAN_SEM_COUNT (69) semaphores, each at 1, its
//   identifier at header offset 4; the heap as one free block; the host
//   name (a heap text) and unit address; records 1..ports filled as
//   `quorlan shm create` fills them (from config_root's .cnf files, or the
//   built-in defaults: name "portN", device "ttySN-1", 9600 8N1, no flow,
//   port type 0, authentication type 0, an empty writable auth_server2
//   buffer of 151 bytes, no notifications); then `fill`; then the magic
//   word, unless write_magic is false (call finish() later).
// Texts are heap texts (shm_strdup); a null address means "none".
// With in_child, a forked child does all of this and exits, as the
// appliance's creator does: the test process starts unattached and attaches
// itself (shm_init(-1), con_init) before it uses cfg() or port().
// A failure fails the test at once (fatal assertion in the constructor).
// The destructor removes both segments and the semaphore set; the memory
// stays mapped until the test process ends, so pointers stay readable.
// One database per test process: ctest runs every test in its own process.
// Link: tests made with quorlan_test() get the creator library already.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "quorlan/shm.h"

namespace qtest {

struct ShmOptions {
  unsigned heap_kb = 64;
  int ports = 4;
  std::string config_root = "";                        // "" : built-in defaults
  std::string host_name = "quorlan-test";              // banner %h
  uint32_t unit_address = 0x0100007Fu;                 // 127.0.0.1, network byte order
  std::function<void(ConfigSegment&)> fill = nullptr;  // before the magic word
  bool write_magic = true;
  bool in_child = false;  // create in a child process; see above
};

class ShmDatabase {
 public:
  explicit ShmDatabase(ShmOptions options = {});
  ~ShmDatabase();
  ShmDatabase(const ShmDatabase&) = delete;
  ShmDatabase& operator=(const ShmDatabase&) = delete;

  ConfigSegment& cfg() const;
  PortConfig& port(int p) const;
  int config_id() const { return config_id_; }
  int runtime_id() const { return runtime_id_; }
  int semaphore_set() const { return semaphore_set_; }
  uint32_t segment_size() const;

  // Writes the magic word (after write_magic = false); works attached or not.
  void finish() const;

  // A heap copy of `text` as an address (0 when the heap is full), and the
  // same stored into a field (the old text is given back).
  static quorlan_addr_t text(const char* text);
  static void set_text(quorlan_addr_t& field, const char* text);
  // The text at a field's address ("" for 0).
  static const char* str(quorlan_addr_t a);

  // Value of semaphore n of the set (-1 on error).
  int semaphore_value(int n) const;

  // Problems `quorlan shm check` would report for the heap (empty: sound).
  std::string heap_problems() const;

 private:
  int config_id_ = -1;
  int runtime_id_ = -1;
  int semaphore_set_ = -1;
};

}  // namespace qtest
