// The ConfigSegment as the serial-line operations see it.
#include "serial/serial_internal.h"

namespace quorlan::serial {

const ConfigSegment* config_segment() noexcept {
  return nullptr;  // attached through the shared database, once it is merged
}

const PortConfig* port_record(int32_t p) noexcept {
  const ConfigSegment* seg = config_segment();
  if (!seg || p < 0 || p > QUORLAN_MAX_PORTS) return nullptr;
  return &seg->ports[p];
}

}  // namespace quorlan::serial
