// What the files of the shared database share: the per-process attach state
// and the heap of the attached ConfigSegment. What other subsystems may use
// is in shm/segment.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorlan/shm.h"
#include "shm/segment.h"

namespace quorlan::shm {

inline constexpr uintptr_t kAttachAddress = QUORLAN_CFG_ATTACH_ADDR;
// The largest segment whose addresses stay 32-bit at the fixed address.
inline constexpr uint64_t kMaxSegment = (uint64_t{1} << 32) - kAttachAddress;

// Per-process state of the family (the exported variables stand apart, as
// the interface names them).
struct State {
  int cfg_id = -1;             // ConfigSegment identifier once mapped
  uint32_t cfg_size = 0;       // its size in bytes
  bool runtime_ready = false;  // RuntimeSegment attached and init_log done
  int32_t rt_shm_key = static_cast<int32_t>(QUORLAN_RT_SHM_KEY);
  int rt_segment_id = 0;
  void* db_runtime = nullptr;
};

State& state() noexcept;

// The attached ConfigSegment (see attached()), or null.
inline ConfigSegment* config() noexcept { return attached().cfg; }

// The heap of the attached segment as 32-bit addresses: [begin, end).
struct Heap {
  ConfigSegment* cfg = nullptr;
  uint32_t begin = 0;
  uint32_t end = 0;
};

// False before an attach.
bool heap(Heap& out) noexcept;

}  // namespace quorlan::shm
