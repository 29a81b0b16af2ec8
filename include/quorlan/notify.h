/*
 * Notification and logging: connect and disconnect notifications by e-mail
 * and SNMP trap, the stored SMTP password cipher, the syslog front end and
 * the debug output.
 */
#ifndef QUORLAN_NOTIFY_H
#define QUORLAN_NOTIFY_H

#include <stdint.h>

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

/* ---- Event notification -------------------------------------------------- */




/* ---- Syslog front end ---------------------------------------------------- */




/* ---- Debug output -------------------------------------------------------- */




QUORLAN_END_DECLS

#endif
