// Attaching the two shared segments and recording where the logs lie.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "quorlan/shm.h"
#include "shm/shm_internal.h"

// The exported per-process variables, as the interface names them. All bits
// set marks "not attached" for callers that test ser_shmem themselves.
extern "C" {
ConfigSegment* ser_shmem = reinterpret_cast<ConfigSegment*>(~uintptr_t{0});
struct LogArea* mylog = nullptr;
uint8_t* eventlog_config = nullptr;
uint8_t* datalog_config = nullptr;
void* pconf = nullptr;
unsigned char dyn_dns_conf_t[36] = {};
}

namespace quorlan::shm {

State& state() noexcept {
  static State s;
  return s;
}

bool heap(Heap& out) noexcept {
  Segment seg = attached();
  if (!seg) return false;
  out.cfg = seg.cfg;
  out.begin = quorlan_addr(seg.cfg) + QUORLAN_CFG_HEADER_SIZE;
  out.end = quorlan_addr(seg.cfg) + seg.size;
  return true;
}

namespace {

constexpr int kMode = 0666;

// Steps after the ConfigSegment: the RuntimeSegment and the log pointers.
// Done once per process; a failure leaves it for the next call.
bool attach_runtime(int flags) noexcept {
  State& st = state();
  if (st.runtime_ready) return true;
  int id = shmget(static_cast<key_t>(st.rt_shm_key), QUORLAN_RT_SHM_SIZE, flags);
  if (id < 0) return false;
  void* rt = shmat(id, nullptr, 0);
  if (rt == reinterpret_cast<void*>(-1)) return false;
  st.rt_segment_id = id;
  st.db_runtime = rt;
  auto* base = reinterpret_cast<uint8_t*>(ser_shmem);
  init_log(rt, base + offsetof(ConfigSegment, eventlog_config),
           base + offsetof(ConfigSegment, datalog_config));
  st.runtime_ready = true;
  return true;
}

// Maps segment `id` at the fixed address; false (and nothing mapped) when
// the system puts it anywhere else.
bool map_config(int id) noexcept {
  void* want = reinterpret_cast<void*>(kAttachAddress);
  void* got = shmat(id, want, 0);
  if (got == reinterpret_cast<void*>(-1)) return false;
  shmid_ds ds{};
  if (got != want || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz > kMaxSegment ||
      ds.shm_segsz < QUORLAN_CFG_HEADER_SIZE) {
    shmdt(got);
    return false;
  }
  ser_shmem = static_cast<ConfigSegment*>(got);
  state().cfg_id = id;
  state().cfg_size = static_cast<uint32_t>(ds.shm_segsz);
  return true;
}

bool magic_present() noexcept {
  return __atomic_load_n(&ser_shmem->magic, __ATOMIC_ACQUIRE) == QUORLAN_CFG_MAGIC;
}

}  // namespace
}  // namespace quorlan::shm

using namespace quorlan::shm;

extern "C" int shm_init(int kilobytes) noexcept {
  State& st = state();
  const bool create = kilobytes >= 0;
  uint64_t size = 0;
  if (create) {
    size = QUORLAN_CFG_HEADER_SIZE + uint64_t{1024} * static_cast<uint64_t>(kilobytes);
    if (size > kMaxSegment) return -1;
  }
  const int flags = create ? (IPC_CREAT | IPC_EXCL | kMode) : kMode;
  int id = shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), size, flags);
  if (id < 0) return -1;

  if (st.cfg_id >= 0) {
    // Mapped before: a segment made since cannot take the fixed place.
    if (id != st.cfg_id) {
      if (create) shmctl(id, IPC_RMID, nullptr);
      return -1;
    }
    if (!magic_present()) return -1;
    return attach_runtime(flags) ? id : -1;
  }
  if (!map_config(id)) {
    // A segment made by this call and left unusable would block every
    // later create.
    if (create) shmctl(id, IPC_RMID, nullptr);
    return -1;
  }
  if (!create && !magic_present()) return -1;
  return attach_runtime(flags) ? id : -1;
}

extern "C" int get_rt_shm_id(void) noexcept {
  return shmget(static_cast<key_t>(state().rt_shm_key), QUORLAN_RT_SHM_SIZE, kMode);
}

extern "C" void init_log(void* log_area, void* eventlog_block, void* datalog_block) noexcept {
  mylog = static_cast<struct LogArea*>(log_area);
  eventlog_config = static_cast<uint8_t*>(eventlog_block);
  datalog_config = static_cast<uint8_t*>(datalog_block);
}

extern "C" ConfigSegment* db_get_cfg(void) noexcept { return ser_shmem; }

extern "C" void* db_get_rt(void) noexcept { return state().db_runtime; }
