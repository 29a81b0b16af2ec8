// The attached ConfigSegment as the other subsystems read it, under one
// bounds rule (see segment.h).
#include "shm/segment.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstring>

#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

// A segment this process mapped at the fixed address without shm_init.
// msync fails with ENOMEM where nothing is mapped, so no read can fault.
Segment mapped_by_caller() noexcept {
  void* at = reinterpret_cast<void*>(kAttachAddress);
  if (::msync(at, 4096, MS_ASYNC) != 0) return {};
  int id = shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  shmid_ds ds{};
  if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return {};
  if (ds.shm_segsz < QUORLAN_CFG_HEADER_SIZE || ds.shm_segsz > kMaxSegment) return {};
  auto* cfg = static_cast<ConfigSegment*>(at);
  if (load_once(cfg->magic) != QUORLAN_CFG_MAGIC) return {};
  return {cfg, static_cast<uint32_t>(ds.shm_segsz), id};
}

}  // namespace

Segment attached() noexcept {
  const State& st = state();
  if (st.cfg_id < 0) return mapped_by_caller();
  if (reinterpret_cast<uintptr_t>(ser_shmem) != kAttachAddress) return {};
  return {ser_shmem, st.cfg_size, st.cfg_id};
}

PortConfig* port_record(int port) noexcept {
  Segment seg = attached();
  if (!seg || port < 0) return nullptr;
  const uint64_t at = quorlan_addr(seg.cfg) + offsetof(ConfigSegment, ports) +
                      sizeof(PortConfig) * static_cast<uint64_t>(port);
  if (!seg.contains(at, sizeof(PortConfig))) return nullptr;
  return static_cast<PortConfig*>(quorlan_ptr(static_cast<quorlan_addr_t>(at)));
}

std::string_view text(const void* record, quorlan_addr_t a) noexcept {
  if (a == 0) return {};
  Segment seg = attached();
  const auto* text = static_cast<const char*>(quorlan_ptr(a));
  if (seg.contains(a)) {
    const size_t room = quorlan_addr(seg.cfg) + seg.size - a;
    const void* nul = std::memchr(text, '\0', room);
    return nul ? std::string_view(text, static_cast<const char*>(nul) - text) : std::string_view();
  }
  if (seg && seg.contains(reinterpret_cast<uintptr_t>(record))) return {};
  return text;
}

std::string text_copy(const void* record, quorlan_addr_t a) noexcept {
  try {
    return std::string(text(record, a));
  } catch (...) {
    return {};
  }
}

}  // namespace quorlan::shm
