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

/* These read keys one by one only when the caller has put the terminal into
 * non-canonical mode; they never change terminal settings. */

#define QUORLAN_INPUT_LINE_SIZE 100 /* get_input's buffer holds at least this */
#define QUORLAN_PAGE_LINES 24       /* more's page length when given 0 */
#define QUORLAN_PAGER_LINE_SIZE 512

/* Waits for standard input and returns its next character, or -1 at end of
 * input or on error. Control-C (3) ends the process with status 255. */
QUORLAN_API int get_key_pressed(int unused) QUORLAN_NOEXCEPT;

/* Reads a line from the keyboard into buffer (at least 100 bytes), echoing
 * printable keys (others as "?"), or "*" for every key when hidden is
 * non-zero; backspace (8) erases with "\b \b". After 100 keys the line
 * starts over at the beginning of the buffer. Returns 0 when the line ended
 * with carriage return or end of input (buffer terminated there), 1 when
 * Escape was pressed (buffer holds the one-character text Escape). */
QUORLAN_API int get_input(char* buffer, int hidden) QUORLAN_NOEXCEPT;

/* Shows what fd holds, line by line through write, with the prompt
 * "\r\n[space] for more,[q]uit" after page - 3 lines on the first page and
 * page - 2 on the later ones (page 0: 24). At the prompt space shows the next
 * page, carriage return one more line, "q", "Q" or -1 from key stops; other
 * keys are ignored. key is called with 0. A carriage return in the text is
 * shown as CR LF. */
QUORLAN_API void more(int fd, int unused, int (*key)(int), void (*write)(const char*),
                      int page) QUORLAN_NOEXCEPT;

/* The next line of fd into out (at most size bytes, the terminator and a
 * line feed added after a carriage return included); the rest of a longer
 * line comes with the next call. Bytes read ahead are kept for the next
 * call, whatever descriptor it names. Returns 1 when something was read, 0
 * at end of input or on error. */
QUORLAN_API int get_a_line(int fd, char* out, int size) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
