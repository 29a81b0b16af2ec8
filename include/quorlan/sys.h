/*
 * System utilities: network information, console input and paging.
 */
#ifndef QUORLAN_SYS_H
#define QUORLAN_SYS_H

#include <stdint.h>

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

/* ---- Network information ------------------------------------------------- */




/* ---- Console input and paging -------------------------------------------- */




QUORLAN_END_DECLS

#endif
