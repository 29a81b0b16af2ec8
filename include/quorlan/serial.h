/*
 * Serial lines: port setup, ring buffers, getty, login banners.
 */
#ifndef QUORLAN_SERIAL_H
#define QUORLAN_SERIAL_H

#include <stdint.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

QUORLAN_END_DECLS

#endif
