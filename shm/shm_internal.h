// What the files of the shared database share: the per-process attach state
// and the bounds of the attached ConfigSegment, so that every address read
// from shared memory is checked before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorlan/shm.h"

namespace quorlan::shm {

// Per-process state of the family (the exported variables stand apart, as
// the interface names them).
struct State {
  int cfg_id = -1;            // ConfigSegment identifier once mapped
  uint32_t cfg_size = 0;      // its size in bytes
  bool runtime_ready = false; // RuntimeSegment attached and init_log done
  int32_t rt_shm_key = static_cast<int32_t>(QUORLAN_RT_SHM_KEY);
  int rt_segment_id = 0;
  void* db_runtime = nullptr;
};

State& state() noexcept;

// The attached ConfigSegment, or null before the first successful map.
ConfigSegment* config() noexcept;

// The heap of the attached segment as 32-bit addresses: [begin, end).
struct Heap {
  ConfigSegment* cfg = nullptr;
  uint32_t begin = 0;
  uint32_t end = 0;
};

// False before an attach.
bool heap(Heap& out) noexcept;

// The NUL-terminated text at `a` when it lies wholly inside the attached
// segment; "" for 0 or anything else.
const char* segment_text(quorlan_addr_t a) noexcept;

}  // namespace quorlan::shm
