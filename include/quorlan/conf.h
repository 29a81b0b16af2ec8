/*
 * Configuration store: .cnf files of key=value lines below the
 * configuration root, and the text helpers that build numbered keys.
 *
 * Results: 0 success, -1 failure, unless a function says otherwise.
 */
#ifndef QUORLAN_CONF_H
#define QUORLAN_CONF_H

#include <stdint.h>

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

/* ---- Configuration file access ----------------------------------------- */

/* The working configuration tree and its files. Numbered files are the
 * prefix, the decimal number and ".cnf". */
#define QUORLAN_CNF_ROOT "/tmp/cnf/.cnf"
#define QUORLAN_CNF_SYSTEM_FILE "/system/sys.cnf"
#define QUORLAN_CNF_NETWORK_FILE "/network/ipconf.cnf"
#define QUORLAN_CNF_PORT_PREFIX "/ports/port"
#define QUORLAN_CNF_SENSOR_PREFIX "/ports/sensor"
#define QUORLAN_CNF_EXTENSION ".cnf"
#define QUORLAN_BOARD_FILE "/etc/board.cnf"

/* read_conf writes at most this many bytes (value and NUL) into `value`:
 * the longest value any setting may hold (150 characters) plus one. A
 * longer value in the file is not copied: the call fails with "". */
#define QUORLAN_CONF_VALUE_MAX 151

/* get_file_element writes at most this many bytes (field and NUL). A longer
 * field is not copied: the call fails with "". */
#define QUORLAN_FIELD_MAX 100

/* Looks `key` up in the .cnf file `file`. 0 and the value in `value` when
 * found, -1 and "" otherwise (missing file or key, value too long). */
QUORLAN_API int read_conf(const char* file, const char* key, char* value) QUORLAN_NOEXCEPT;

/* Sets `key` to `value`, appending the line when the key is missing and
 * creating the file when it does not exist. The file is replaced
 * atomically under a lock, so concurrent writers of other keys lose
 * nothing and readers never see a partial file. 0 when the file was
 * rewritten; -1 (the file unchanged) when it cannot be read or written. */
QUORLAN_API int write_conf(const char* file, const char* key, const char* value) QUORLAN_NOEXCEPT;

/* Removes every line of `key`. 0 when the file was rewritten or does not
 * exist (nothing is created); -1 when it cannot be read or written.
 * `unused` is accepted and ignored. */
QUORLAN_API int remove_conf(const char* file, const char* key, char* unused) QUORLAN_NOEXCEPT;

/* Field `column` of counted line `row` (both from 0; "#" lines are not
 * counted) of a text file split at `sep`. 0 and the field in `field`, or
 * -1 and "". */
QUORLAN_API int get_file_element(const char* file, char* field, char sep, int column,
                                 int row) QUORLAN_NOEXCEPT;

/* ---- Text helpers -------------------------------------------------------- */

/* Decimal text of 0..99999 without leading zeros (at most 6 bytes). Values
 * outside that range are written in full decimal, at most 10 bytes with the
 * NUL: negative values as "0", values above 999999999 as "999999999".
 * Returns 0. */
QUORLAN_API int itoa(int value, char* text) QUORLAN_NOEXCEPT;

/* Inserts the decimal `number` (0..99) right after the `marker`-th "*" of
 * `key` (0: the first "*" after the key's first byte). `key` must have
 * room for two more bytes; keys of up to 109 characters are handled.
 * 0 when inserted; -1 and `key` unchanged otherwise. */
QUORLAN_API int append_list_no(char* key, uint8_t number, uint8_t marker) QUORLAN_NOEXCEPT;

/* ---- Schema tables and parameter catalogue ------------------------------- */



/* ---- Port propagation, board identity, tree copy, access lists ----------- */



QUORLAN_END_DECLS

#endif
