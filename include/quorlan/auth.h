/*
 * Authentication and accounts: PAM service files, local account files,
 * RADIUS login. AuthSettings is declared in shm.h (it is part of PortConfig).
 */
#ifndef QUORLAN_AUTH_H
#define QUORLAN_AUTH_H

#include <stdint.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

/* ---- PAM configuration writer ------------------------------------------- */




/* ---- Local account files ------------------------------------------------- */




/* ---- RADIUS login -------------------------------------------------------- */




QUORLAN_END_DECLS

#endif
