/*
 * The syslog front end and the debug output: the library's own messages and
 * traces, which every subsystem writes.
 */
#ifndef QUORLAN_LOG_H
#define QUORLAN_LOG_H

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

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
QUORLAN_API void nportsyslog(int priority, int facility, const char* format, ...) QUORLAN_NOEXCEPT;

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
QUORLAN_API void serhxprintf(const char* format, ...) QUORLAN_NOEXCEPT QUORLAN_DEBUG_PRINTF(1, 2);

QUORLAN_END_DECLS

#endif
