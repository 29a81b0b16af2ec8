// The program side of the shared database: creating it (segments,
// semaphore set, heap, header, port records, magic word last), reading its
// heap back for inspection, and removing it. Used by `quorlan shm` and by
// the tests; it reaches the library only through the public interface, so
// it links against either the shared library or its objects.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorlan/shm.h"

namespace quorlan::creator {

struct Options {
  unsigned heap_kb = 64;
  int ports = 4;  // records 1..ports are filled (at most QUORLAN_MAX_PORTS)
  // Configuration root whose port files (root/ports/portN.cnf), system
  // file and network file fill the records; "" fills built-in defaults.
  std::string config_root;
  // The factory value of a port file's key ("port->configuration->..."),
  // for a port without a file or a key its file lacks; unset, or nullopt
  // from it: the built-in defaults.
  std::function<std::optional<std::string>(const std::string& key)> factory;
  // Header texts; unset: from the tree (unit name, interface 1 address),
  // else the machine's host name and 0.
  std::optional<std::string> host_name;
  std::optional<uint32_t> unit_address;  // network byte order
  // Runs after the records are filled, before the magic word is written:
  // the place to set any field. Texts for it come from heap_text().
  std::function<void(ConfigSegment&)> before_magic;
  bool write_magic = true;  // false leaves the header unfinished
};

struct Created {
  int config_id = -1;
  int runtime_id = -1;
  int semaphore_set = -1;
};

// Creates the database in this process (which stays attached). On failure
// returns false with `error` set, and removes what it made.
bool create(const Options& options, Created& out, std::string& error);

// Writes the magic word (for a database created with write_magic false).
void finish(ConfigSegment& cfg);

// Removes both segments and the semaphore set named in the header. A
// database that is not there is no error. False and `error` on failure.
bool destroy(std::string& error);

// A heap copy of `text` as a 32-bit address; 0 when the heap is full.
quorlan_addr_t heap_text(const char* text);

// Replaces the heap text `field` points at with a copy of `text` (the old
// text loses one reference). False when the heap is full.
bool set_text(quorlan_addr_t& field, const char* text);

// ---- Reading the heap back ---------------------------------------------

struct BlockInfo {
  uint32_t address = 0;  // of the header
  uint32_t size = 0;
  int32_t refcount = 0;
  uint32_t tag = 0;
  bool used = false;
};

struct HeapReport {
  uint32_t begin = 0, end = 0;  // heap bounds (addresses)
  size_t used_blocks = 0, free_blocks = 0;
  uint64_t used_bytes = 0, free_bytes = 0;
  uint32_t largest_free = 0;
  double fragmentation = 0;           // 1 - largest free / all free (0: none)
  std::vector<BlockInfo> blocks;      // both lists, in address order
  std::vector<std::string> problems;  // broken invariants; empty: sound
};

// Walks both lists of the heap of `cfg` (mapped at its own address, of
// `segment_size` bytes) and checks every invariant: both lists well formed,
// the free list in address order with no two neighbours touching, every
// block on one list, the blocks tiling the heap exactly, positive counts.
HeapReport inspect_heap(const ConfigSegment& cfg, uint32_t segment_size);

// Size of the existing ConfigSegment, or 0.
uint32_t segment_size();

}  // namespace quorlan::creator
