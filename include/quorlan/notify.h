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

/* Event codes of write_event; every other code sends nothing. */
#define QUORLAN_EVENT_CONNECT 0
#define QUORLAN_EVENT_DISCONNECT 2

/* Sends the notifications port `port`'s record in the attached ConfigSegment
 * asks for: on a connect (event 0) the connect e-mail and trap, on a
 * disconnect (event 2) the disconnect e-mail and trap. `user` may be null.
 * Port 0, ports above QUORLAN_MAX_PORTS, other events and a process without
 * the ConfigSegment send nothing. Always returns 0. */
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
 * Whether the mail arrives is not reported. */
QUORLAN_API int send_email_msg(const char* body, const char* subject,
                               const char* recipient) QUORLAN_NOEXCEPT;

/* Runs "snmptrap " followed by `args` through /bin/sh and waits for it.
 * `args` is a shell text: callers quote every configured value in it.
 * Returns the wait status as system() reports it, -1 when no process can be
 * started. */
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

/* ---- Syslog front end ---------------------------------------------------- */

/*
 * Every message of the library reaches the system logger through these four
 * operations. They keep a per-process tag (initially "syslog") and default
 * facility (initially LOG_USER) and open the system log again with them
 * before every message, so the library's messages carry its own tag whatever
 * the calling program set up. Nothing is reported: failures of the system
 * logger stay invisible. The format is handed to vsyslog unchanged, so "%m"
 * gives the text of errno (which is why these carry no printf attribute:
 * compilers reject "%m" under -Wpedantic).
 */

/* Sets the tag (when `ident` is not null; the pointer is kept, not the text,
 * so it must stay valid), records `options` (never given to the system
 * logger) and, when `facility` is non-zero and a multiple of 8 within
 * LOG_FACMASK, the default facility; then opens the system log with them. */
QUORLAN_API void nopenlog(const char* ident, int options, int facility) QUORLAN_NOEXCEPT;

/* Sends one message at `priority` under the default facility (a facility in
 * `priority` takes precedence). Priority 7 exactly (debug, no facility) is
 * dropped; 7 with a facility, e.g. LOG_DEBUG | LOG_LOCAL0, is sent. */
QUORLAN_API void nsyslog(int priority, const char* format, ...) QUORLAN_NOEXCEPT;

/* Sends one message at `priority` under `facility`, with no debug filter. The
 * facility stays the process's default for syslog(3) until the next nsyslog
 * or nopenlog. */
QUORLAN_API void nportsyslog(int priority, int facility, const char* format, ...)
    QUORLAN_NOEXCEPT;

/* Closes the system log; a non-zero `reset` also restores the tag "syslog",
 * the user facility and the option word 0. */
QUORLAN_API void closelog_intern(int reset) QUORLAN_NOEXCEPT;

/* closelog_intern(1). */
QUORLAN_API void ncloselog(void) QUORLAN_NOEXCEPT;



/* ---- Debug output -------------------------------------------------------- */

/*
 * Tracing outputs independent of the system log. Each message is formatted
 * into 1024 bytes (longer output is cut at 1023 characters) and written with
 * no newline added. Open and write failures are silent; a failed open is
 * tried again at the next message.
 */

#define QUORLAN_DEBUG_TEXT_MAX 1023

#if defined(__GNUC__)
#define QUORLAN_DEBUG_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QUORLAN_DEBUG_PRINTF(f, a)
#endif

/* Sets the mask of enabled debug classes; returns the mask it replaced. */
QUORLAN_API int set_xprintf(int mask) QUORLAN_NOEXCEPT;

/* Writes to "/dev/console" when `debug_class` is negative or shares a bit with
 * the mask. A disabled message writes nothing and closes the console if it
 * was open, so switching a class off releases the console. */
QUORLAN_API void xprintf(int debug_class, const char* format, ...) QUORLAN_NOEXCEPT
    QUORLAN_DEBUG_PRINTF(2, 3);

/* Appends to "/root/serhdebug.log". The first message of a process creates
 * the file with no permission bits or empties it; the descriptor then stays
 * open for the life of the process. */
QUORLAN_API void serhxprintf(const char* format, ...) QUORLAN_NOEXCEPT
    QUORLAN_DEBUG_PRINTF(1, 2);



QUORLAN_END_DECLS

#endif
