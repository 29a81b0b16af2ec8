/*
 * Notification and logging: connect and disconnect notifications by e-mail
 * and SNMP trap, the stored SMTP password cipher. The syslog front end and
 * the debug output every subsystem uses are declared in quorlan/log.h, which
 * this header includes.
 */
#ifndef QUORLAN_NOTIFY_H
#define QUORLAN_NOTIFY_H

#include <stdint.h>

#include "quorlan/export.h"
#include "quorlan/log.h"

QUORLAN_BEGIN_DECLS

/* ---- Event notification -------------------------------------------------- */

/* Event codes of write_event; every other code sends nothing. */
#define QUORLAN_EVENT_CONNECT 0
#define QUORLAN_EVENT_DISCONNECT 2

/* Sends the notifications port `port`'s record in the attached ConfigSegment
 * asks for: on a connect (event 0) the connect e-mail and trap, on a
 * disconnect (event 2) the disconnect e-mail and trap. `user` may be null.
 * Port 0, ports above QUORLAN_MAX_PORTS, other events and a process without
 * the ConfigSegment send nothing. A trap destination that is not a host name
 * or an address (with an optional transport such as "udp:" and port such as
 * ":162") sends no trap and logs a warning to syslog. Always returns 0. */
QUORLAN_API int write_event(const char* user, int port, int event) QUORLAN_NOEXCEPT;

/* Hands one mail to a detached sender process that runs the SMTP client with
 * the SMTP settings of the network file. Every mail gets its own client
 * configuration file (mode 0600, in a fresh private directory below /tmp),
 * which the sender removes when it ends. `recipient` holds addresses
 * separated by blanks. Line ends in `subject` become blanks, so no text can
 * add header lines. Returns 0 once the sender has been started; -1 when the
 * configuration file cannot be written (after printing "
Error writing
 * to temporary file." on standard output) or no process can be started.
 * Whether the mail arrives is not reported. The sender is the library's own
 * program mail-sender in the "quorlan" directory beside the library, started
 * without copying the caller; it and the SMTP client start with descriptors
 * 0-2 only (on /dev/null, the message as the client's input), default signal
 * dispositions, an empty signal mask and PATH=/usr/sbin:/usr/bin:/sbin:/bin. */
QUORLAN_API int send_email_msg(const char* body, const char* subject,
                               const char* recipient) QUORLAN_NOEXCEPT;

/* Runs "snmptrap " followed by `args` through /bin/sh and waits for it.
 * `args` is a shell text: callers quote every configured value in it and put
 * "--" before the first of them, so that none is taken for an option. The
 * shell starts with descriptors 0-2 only, default signal dispositions, an
 * empty signal mask and PATH=/usr/sbin:/usr/bin:/sbin:/bin. Returns the wait
 * status as system() reports it, -1 when no process can be started. */
QUORLAN_API int send_snmp_trap(const char* args) QUORLAN_NOEXCEPT;

/* The stored-password cipher, in place over strlen(text) bytes (counted
 * before the call). Mode 0 enciphers: (byte XOR key byte) + 1; any other
 * mode deciphers: (byte - 1) XOR key byte. Position i uses key byte i; key
 * positions past the key's end count as zero. Returns 0, or -1 when `text`
 * or `key` is null. */
QUORLAN_API int serEncrypt(char* text, const char* key, int mode) QUORLAN_NOEXCEPT;

/* serEncrypt with the key taken as its first 63 characters, zero beyond
 * them (key positions from 63 on are zero). Works on a text of any length
 * without writing past it. Returns 0, or -1 when `text` or `key` is null. */
QUORLAN_API int enc_dec(char* text, int mode, const char* key) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
