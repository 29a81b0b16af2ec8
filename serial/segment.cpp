// The ConfigSegment as the serial-line operations see it.
#include <cstdint>

#include "serial/serial_internal.h"

namespace quorlan::serial {

const ConfigSegment* config_segment() noexcept {
  const ConfigSegment* seg = db_get_cfg();
  // All bits set: this process has not attached yet.
  if (!seg || reinterpret_cast<uintptr_t>(seg) == ~uintptr_t{0}) return nullptr;
  return seg;
}

const PortConfig* port_record(int32_t p) noexcept {
  const ConfigSegment* seg = config_segment();
  if (!seg || p < 0 || p > QUORLAN_MAX_PORTS) return nullptr;
  return &seg->ports[p];
}

}  // namespace quorlan::serial
