/*
 * Configuration store: .cnf files of key=value lines below the
 * configuration root, and the text helpers that build numbered keys.
 *
 * Results: 0 success, -1 failure, unless a function says otherwise.
 */
#ifndef QUORLAN_CONF_H
#define QUORLAN_CONF_H

#include <stddef.h>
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

/* read_conf writes at most max_len + 1 bytes (value and NUL) into `value`,
 * max_len being the schema's length of `key` (ParamDef.max_len; numbered
 * list keys such as "...->user_name3" or "system->group*2->groupname" take
 * their list's length). Keys the schema does not name are bounded by
 * QUORLAN_CONF_VALUE_MAX, the longest value any setting may hold (150
 * characters) plus one: a buffer of that size always suffices. A value
 * longer than the bound is not copied: the call fails with "". */
#define QUORLAN_CONF_VALUE_MAX 151

/* get_file_element writes at most this many bytes (field and NUL). A longer
 * field is not copied: the call fails with "". */
#define QUORLAN_FIELD_MAX 100

/* Looks `key` up in the .cnf file `file`. 0 and the value in `value` when
 * found, -1 and "" otherwise (missing file or key, value longer than the
 * key's max_len). */
QUORLAN_API int read_conf(const char* file, const char* key, char* value) QUORLAN_NOEXCEPT;

/* Sets `key` to `value`, appending the line when the key is missing and
 * creating the file when it does not exist. The file is replaced
 * atomically under a lock, so concurrent writers of other keys lose
 * nothing and readers never see a partial file. 0 when the file was
 * rewritten; -1 (the file unchanged) when it cannot be read or written, or
 * when `key` or `value` holds a CR or LF (no message). Messages on standard
 * output: "\r\nError opening FILE" (it cannot be read), "\r\nError locking
 * FILE" (the writers' lock of its directory cannot be taken) and
 * "\r\nError writing to temporary file." (it cannot be written, or the
 * change may not survive a power cut: the directory's flush failed). */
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

/* The description of every setting, exported as constant data for the
 * programs that draw the configuration menus and forms. Records use native
 * pointers; the field order is fixed. Nothing changes them at run time. */

/* The choices of a list setting. A setting stores the 0-based position of
 * its choice (its code) as decimal text; only the `count` texts from
 * `items` on belong to the list. */
typedef struct OptionList {
  const char* const* items;
  uint8_t count;
} OptionList;

/* One setting. Its value lies in root + `file` (+ N + ".cnf" for the
 * numbered files) under `key`, as the scope of its menu entry says. */
typedef struct ParamDef {
  const char* default_value; /* factory value; null: no default */
  const void* reserved1;     /* null */
  const OptionList* options; /* choices of a list setting, or null */
  const void* reserved2;     /* null */
  const void* reserved3;     /* null */
  uint16_t size;             /* editing limit; equals max_len except the baud rate */
  uint16_t max_len;          /* longest value, in characters */
  const char* file;          /* QUORLAN_CNF_SYSTEM_FILE ... or null: no .cnf file */
  const char* key;           /* key path; "0" on actions; null for accounts */
} ParamDef;

/* One entry of a menu or form. */
typedef struct MenuItem {
  const char* title;      /* label padded with spaces to its column's width */
  uint8_t kind;           /* QUORLAN_KIND_... */
  uint8_t item_no;        /* 1 to 13 on the date and time entries, else 0 */
  uint8_t scope;          /* QUORLAN_SCOPE_... (account field on "System Users") */
  const ParamDef* param;  /* the setting behind the entry, or null */
  uint8_t level;          /* list nesting level */
  const char* field_name; /* field of the web forms, or null */
  const char* handler;    /* page script function, or null */
  const char* event;      /* "onchange" where handler is set, else null */
} MenuItem;

/* MenuItem kind codes. */
#define QUORLAN_KIND_SUBMENU 1      /* no value */
#define QUORLAN_KIND_PORT_LIST 3    /* the list of serial ports */
#define QUORLAN_KIND_ACTION 6       /* runs a command; no value is edited */
#define QUORLAN_KIND_LIST 8         /* a list of numbered entries */
#define QUORLAN_KIND_SENSOR_LIST 10 /* the list of sensors */
#define QUORLAN_KIND_TEXT 'S'
#define QUORLAN_KIND_CHOICE 'L' /* the value is a code of the OptionList */
#define QUORLAN_KIND_NUMBER 'N'
#define QUORLAN_KIND_ADDRESS 'A' /* dotted IPv4 address */
#define QUORLAN_KIND_PASSWORD 'P'
#define QUORLAN_KIND_DATE 'D'        /* the unit's date */
#define QUORLAN_KIND_TIME 'T'        /* the unit's time */
#define QUORLAN_KIND_DAY '1'         /* month/day, "10/01" */
#define QUORLAN_KIND_TIME_OF_DAY '2' /* hours:minutes, "02:00" */
#define QUORLAN_KIND_UTC_OFFSET '3'  /* signed hours:minutes, "-5:00" */

/* MenuItem scope codes: where the value of the entry lies (N the port or
 * sensor number, I the list entry number, both in decimal). */
#define QUORLAN_SCOPE_UNIT 0      /* root + file, key */
#define QUORLAN_SCOPE_PORT 1      /* root + file + N + ".cnf", key */
#define QUORLAN_SCOPE_PORT_LIST 4 /* root + file + N + ".cnf", key + I */
#define QUORLAN_SCOPE_SENSOR 6    /* root + file + N + ".cnf", key */
/* On the account entries of "System Users" the scope byte names the field. */
#define QUORLAN_ACCOUNT_NAME 0
#define QUORLAN_ACCOUNT_GROUP 1
#define QUORLAN_ACCOUNT_SHELL 2
#define QUORLAN_ACCOUNT_PASSWORD 3

/* The records themselves, one object per catalogue line ("menulist" + id,
 * "paralist" + id and the option lists by name), are declared in
 * quorlan/conf_schema.h, which the build makes from the catalogue. */
#include "quorlan/conf_schema.h"

/* ---- Port propagation, board identity, tree copy, access lists ----------- */

/* Port propagation. Port files are root + QUORLAN_CNF_PORT_PREFIX + N +
 * ".cnf"; port numbers outside 0..64 name no port and change nothing. */

/* Copy one group of settings (the keys of the group's records, in order)
 * from port file `src` to port file `dst`. A key missing in `src` is set to
 * the empty text. Return 0. */
QUORLAN_API int copy_port_setting(const char* src, const char* dst) QUORLAN_NOEXCEPT;
QUORLAN_API int copy_serial_setting(const char* src, const char* dst) QUORLAN_NOEXCEPT;
QUORLAN_API int copy_port_logging(const char* src, const char* dst) QUORLAN_NOEXCEPT;
QUORLAN_API int copy_port_modem(const char* src, const char* dst) QUORLAN_NOEXCEPT;
QUORLAN_API int copy_port_auth(const char* src, const char* dst) QUORLAN_NOEXCEPT;
QUORLAN_API int copy_port_event(const char* src, const char* dst) QUORLAN_NOEXCEPT;

/* Copies settings group `category` (0 port setting, 1 serial setting, 2
 * port logging, 3 modem, 4 authentication, 5 event notification, 6 access
 * lists) from port `src` to port `dst` below `root`; other codes do
 * nothing. Returns 0. */
QUORLAN_API int copy_port_settings(int category, int src, int dst,
                                   const char* root) QUORLAN_NOEXCEPT;

/* Entry `entry` of the access list of `item` (menulist118111 or
 * menulist118211) of port `port` (0..33). 0 and the value in `value` (200
 * bytes) when present: not empty and at most the setting's max_len long;
 * -1 and "" otherwise. */
QUORLAN_API int get_port_gruser(const MenuItem* item, char* value, int port, int entry,
                                const char* root) QUORLAN_NOEXCEPT;

/* Stores `value` in the lowest entry (0..49) of the list that is not
 * present. 0 when added; -1 when the port is not 0..33 or all 50 entries
 * are present. `unused` is accepted and ignored. */
QUORLAN_API int add_port_gruser(const MenuItem* item, const char* value, int port, int unused,
                                const char* root) QUORLAN_NOEXCEPT;

/* Removes the value of `item` by its scope: QUORLAN_SCOPE_UNIT from root +
 * file, QUORLAN_SCOPE_PORT from the port's file, QUORLAN_SCOPE_PORT_LIST
 * entry `entry` from the port's file; other scopes do nothing. `unused` is
 * accepted and ignored. Returns 0. */
QUORLAN_API int remove_port_gruser(const MenuItem* item, const char* unused, int port, int entry,
                                   const char* root) QUORLAN_NOEXCEPT;

/* Merges port `src`'s user and group lists into port `dst`'s, adding only
 * texts `dst` does not hold yet; from port 0 the lists are replaced. A port
 * copied onto itself is left as it is. Returns 0. */
QUORLAN_API int copy_port_access(int src, int dst, const char* root) QUORLAN_NOEXCEPT;

/* Numbers the TCP ports: port P (0 to the board's port count) gets
 * `first` + P. Nothing is written when `first` is negative or the last
 * number would pass 99999. Returns 0. */
QUORLAN_API int set_inc_tcp_port(int first, const char* root) QUORLAN_NOEXCEPT;

/* Board identity: what the hardware is, kept in QUORLAN_BOARD_FILE. */
#define QUORLAN_BOARD_TEXT_SIZE 32
typedef struct BoardInfo {
  int32_t port_no;                            /* 0: serial ports, 1..64 */
  int32_t reserved4;                          /* 4: neither read nor written */
  char product_name[QUORLAN_BOARD_TEXT_SIZE]; /* 8 */
  char board_ver[QUORLAN_BOARD_TEXT_SIZE];    /* 40 */
  char mac_address[QUORLAN_BOARD_TEXT_SIZE];  /* 72 */
  char firmware_ver[QUORLAN_BOARD_TEXT_SIZE]; /* 104 */
} BoardInfo;

QUORLAN_LAYOUT_ASSERT(sizeof(BoardInfo) == 136, "BoardInfo is 136 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(BoardInfo, product_name) == 8, "product_name");
QUORLAN_LAYOUT_ASSERT(offsetof(BoardInfo, board_ver) == 40, "board_ver");
QUORLAN_LAYOUT_ASSERT(offsetof(BoardInfo, mac_address) == 72, "mac_address");
QUORLAN_LAYOUT_ASSERT(offsetof(BoardInfo, firmware_ver) == 104, "firmware_ver");

/* Fills `info` from the board file. `port_no` is the stored count when it
 * is 1..64, else 4. Each text field receives the first 31 bytes of its
 * value, NUL-padded to 31 bytes; the 32nd byte is never written, so a
 * record the caller cleared is always terminated. A missing file or key
 * gives empty fields. Returns 0. */
QUORLAN_API int get_product_type(BoardInfo* info) QUORLAN_NOEXCEPT;

/* Rewrites the board file: the serial port count (4 when none or more than
 * 64 are counted), the hardware address of "eth0" ("" when it has none),
 * the product name and the versions. Returns 0. */
QUORLAN_API int update_product_type(void) QUORLAN_NOEXCEPT;

/* Counts the port lines of the serial driver's status file, read directly
 * (no copy in /tmp is made). 1..63, or 0 when none, 64 or more were
 * counted, or the file cannot be read. */
QUORLAN_API int get_serial_ports(void) QUORLAN_NOEXCEPT;

/* Copies `src_dir`/`name` to `dst_dir`/`name` (replaced atomically; a new
 * file gets mode 0644 less the umask: never group or other write, whatever
 * the umask). 0 when copied or when the source
 * does not exist; -1 when it cannot be read or the destination cannot be
 * written ("\r\nError writing to temporary file." on standard output, or
 * "\r\nError locking NAME" when the destination's writers' lock cannot be
 * taken). */
QUORLAN_API int copy_file(const char* src_dir, const char* dst_dir,
                          const char* name) QUORLAN_NOEXCEPT;

/* Creates every missing directory of `path` with `mode` (a mode_t); stops
 * at the first that cannot be made. Returns 0. */
QUORLAN_API int createdir(const char* path, unsigned int mode) QUORLAN_NOEXCEPT;

/* Copies the tree `src` into `dst` (created as needed, directories with
 * mode 0755 less the umask, files as copy_file makes them), following links;
 * a directory already on the current path (a link cycle, or `dst` inside
 * `src`) is not entered again. Paths of any length. Returns 0. */
QUORLAN_API int copy_files_dir(const char* src, const char* dst) QUORLAN_NOEXCEPT;

/* Removes the tree `dir` without following links inside it. 0 when `dir`
 * was processed (a subdirectory that could not be emptied stays); -1 when
 * it cannot be opened, or an entry cannot be examined or deleted. */
QUORLAN_API int remove_files_dir(const char* dir) QUORLAN_NOEXCEPT;

/* Whether the user of `connection` (its `login`) may use its port
 * (`port_number`), by the port's user list, its group list and the access
 * groups of the system file. "root" always may. Entries longer than 99
 * characters never match. 0: allowed, -1: refused. */
struct PortConnection;
QUORLAN_API int check_users(const struct PortConnection* connection) QUORLAN_NOEXCEPT;

/* The same for `user` and sensor connector `sensor`. */
QUORLAN_API int check_sensor_users(const char* user, int sensor) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
