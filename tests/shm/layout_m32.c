/* Compiled with -m32: every shared record keeps its size and offsets (the
 * headers pin them) in a build whose pointers are 32 bits wide. */
#include <quorlan/sensor.h>
#include <quorlan/shm.h>

QUORLAN_LAYOUT_ASSERT(sizeof(void*) == 4, "this unit is compiled for 32 bits");
QUORLAN_LAYOUT_ASSERT(sizeof(ConfigSegment) == 36824, "ConfigSegment header");
QUORLAN_LAYOUT_ASSERT(sizeof(PortConfig) == 464, "PortConfig");
QUORLAN_LAYOUT_ASSERT(sizeof(PortConnection) == 13236, "PortConnection");
QUORLAN_LAYOUT_ASSERT(sizeof(ShmBlock) == 16, "heap block header");
QUORLAN_LAYOUT_ASSERT(offsetof(ShmBlock, next) == 12, "heap block next");
QUORLAN_LAYOUT_ASSERT(sizeof(LogArea) == 396048, "log area");

typedef int layout_m32_unit;
