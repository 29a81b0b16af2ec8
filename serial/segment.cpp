// The ConfigSegment as the serial-line operations see it.
#include "shm/segment.h"

#include <cstdint>

#include "serial/serial_internal.h"

namespace quorlan::serial {

const PortConfig* port_record(int32_t p) noexcept {
  // The serial interface knows the 65 declared records only.
  if (p > QUORLAN_MAX_PORTS) return nullptr;
  return shm::port_record(p);
}

}  // namespace quorlan::serial
