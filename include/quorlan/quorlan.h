/* The whole interface of the library. */
#ifndef QUORLAN_QUORLAN_H
#define QUORLAN_QUORLAN_H

#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "quorlan/log.h"
#include "quorlan/notify.h"
#include "quorlan/sensor.h"
#include "quorlan/serial.h"
#include "quorlan/shm.h"
#include "quorlan/sys.h"

#endif
