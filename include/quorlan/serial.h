/*
 * Serial lines: port setup, ring buffers, getty, login banners.
 */
#ifndef QUORLAN_SERIAL_H
#define QUORLAN_SERIAL_H

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

/* ---- Serial port setup --------------------------------------------------- */

/* Speed codes index a table of 20 rates: 0 (drops the line), 50, 75, 110,
 * 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600,
 * 115200, 230400 and code 19, which has no rate (a line given code 19 keeps
 * the speed it had). */
#define QUORLAN_BAUD_CODES 20
#define QUORLAN_BAUD_DEFAULT_CODE 13 /* 9600 bit/s */
#define QUORLAN_DEVICE_PATH_MAX 63   /* longer device paths are refused */
#define QUORLAN_TTY_TEXT_SIZE 32

/* The code itself for 0..19, else 13 (9600). */
QUORLAN_API unsigned get_baud_table_index(unsigned code) QUORLAN_NOEXCEPT;
/* The rate of codes 1..19 (code 19: 0); 9600 for code 0 and codes above 19. */
QUORLAN_API unsigned get_baud_table_speed(unsigned code) QUORLAN_NOEXCEPT;

/* Opens the port's device ("/dev/" + device, or device when it starts with
 * "/") and configures it from the record: character format, flow control,
 * speed, raw mode, DTR raised, both queues flushed. direct 0 prepares a line
 * for a login: it is held hung up (speed 0) for two seconds first, the
 * descriptor blocks and HUPCL is set. direct non-zero leaves the line up and
 * the descriptor non-blocking. The settings found are copied into *saved.
 * Only a terminal below /dev/ is opened: a path with "..", or naming
 * /dev/console, /dev/tty or a virtual console /dev/ttyN, is refused before
 * the open; the descriptor must then be a character device other than the
 * console or a virtual console, and a pseudo-terminal only when no process
 * outside the caller's session has it as its controlling terminal. (The
 * device text lies in the shared segment, which any local user may write.)
 * Returns the descriptor, or -1: no device text; a path over 63 characters;
 * a refused device (logged as "device: reason" at LOG_ERR); open failure
 * (logged as "path: error" at LOG_ERR); a device that is not a terminal;
 * settings refused, or a speed or character format the line does not run
 * with when read back (drivers may keep their old speed without an error;
 * a pseudo-terminal has no character size or parity of its own), on three
 * attempts two seconds apart: logged, and the line is put back as it was
 * found. Nothing stays open on failure. */
QUORLAN_API int serial_open(const PortConfig* port, int direct,
                            struct termios* saved) QUORLAN_NOEXCEPT;

/* Raw mode: no input translation (breaks ignored), no output processing, no
 * echo, no signals; HUPCL set unless the port asks for no hang-up. Software
 * flow control, parity handling, speed and format stay. */
QUORLAN_API void makeRawOrStty(int fd, const PortConfig* port) QUORLAN_NOEXCEPT;

/* Puts the saved settings back once output has drained, then closes fd. */
QUORLAN_API void serial_close(int fd, const struct termios* saved) QUORLAN_NOEXCEPT;

/* Back to an interactive terminal: echo, canonical input, signals, CR/LF
 * output mapping. Speed and format stay. */
QUORLAN_API void maketermsane(int fd) QUORLAN_NOEXCEPT;

/* A short display text for the port's device: "device:tcp_port" for a
 * network peer whose device text has no ":", else the device text; cut to 31
 * characters. Points into one static 32-byte buffer that the next call
 * overwrites; a port without device text leaves it as it was. */
QUORLAN_API const char* get_tty_text(const PortConfig* port) QUORLAN_NOEXCEPT;

/* ---- Ring buffer --------------------------------------------------------- */

/* A 1 KiB byte ring owned by the caller. One slot stays empty: at most 1023
 * bytes are stored; equal positions mean empty. No locking: the caller
 * serialises all use of one buffer. The operations trust the caller's counts
 * within the ring: a put never stores more than the free space, a get never
 * takes more than is stored, and nothing is ever written outside the
 * record, whatever the arguments or the positions hold. */
#define QUORLAN_RING_SIZE 1024

typedef struct RingBuffer {
  unsigned char data[QUORLAN_RING_SIZE];
  uint32_t read_pos;  /* next byte to take out */
  uint32_t write_pos; /* where the next byte goes in */
} RingBuffer;

QUORLAN_LAYOUT_ASSERT(sizeof(RingBuffer) == 1032, "RingBuffer is 1032 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(RingBuffer, read_pos) == 1024, "read_pos");
QUORLAN_LAYOUT_ASSERT(offsetof(RingBuffer, write_pos) == 1028, "write_pos");

QUORLAN_API void InitBuffer(RingBuffer* b) QUORLAN_NOEXCEPT;
QUORLAN_API int IsBufferEmpty(const RingBuffer* b) QUORLAN_NOEXCEPT; /* 1 or 0 */
QUORLAN_API int CharsInBuffer(const RingBuffer* b) QUORLAN_NOEXCEPT; /* bytes stored */
QUORLAN_API int IsBufferFull(const RingBuffer* b,
                             int n) QUORLAN_NOEXCEPT; /* 1: fewer than n free */
QUORLAN_API int SpaceInBuffer(const RingBuffer* b, int n) QUORLAN_NOEXCEPT; /* free - n */
QUORLAN_API int GetFreeBufferCushion(const RingBuffer* b,
                                     int n) QUORLAN_NOEXCEPT;         /* free - n, or 0 */
QUORLAN_API int GetFreeSpace(const RingBuffer* b) QUORLAN_NOEXCEPT;   /* free bytes */
QUORLAN_API int bytesAvailable(const RingBuffer* b) QUORLAN_NOEXCEPT; /* bytes stored */
/* Bytes that can be written at write_pos in one piece. An empty buffer has
 * both positions reset to 0 and offers 512. */
QUORLAN_API int MaxContiguosFree(RingBuffer* b) QUORLAN_NOEXCEPT;
/* The next byte (0..255); an empty buffer gives 0 and stays empty. */
QUORLAN_API int GetFromBuffer(RingBuffer* b) QUORLAN_NOEXCEPT;
/* Takes n bytes out into dst (at most the bytes stored). */
QUORLAN_API void GetBlockFromBuffer(void* dst, RingBuffer* b, uint32_t n) QUORLAN_NOEXCEPT;
/* Copies every stored byte into dst (room for 1023) without taking them out;
 * returns how many. */
QUORLAN_API int CopyBytesFromBuffer(void* dst, const RingBuffer* b) QUORLAN_NOEXCEPT;
/* Puts n bytes in at write_pos; n should stay within MaxContiguosFree (more
 * is wrapped like PutBlockInBuffer, and cut to the free space). */
QUORLAN_API void CopyToBuffer(RingBuffer* b, const void* src, int n) QUORLAN_NOEXCEPT;
/* Puts n bytes in, wrapping at the end (at most the free space). */
QUORLAN_API void PutBlockInBuffer(RingBuffer* b, const void* src, uint32_t n) QUORLAN_NOEXCEPT;

/* ---- Getty --------------------------------------------------------------- */

/* Prepares the port of conn->port_number (in the attached ConfigSegment) for
 * a login (direct 0) or for direct use: drops the controlling terminal, opens
 * the line with serial_open, waits for carrier on a modem port without modem
 * text, lets the modem lines count on modem ports and dial-in ports
 * (port_type QUORLAN_PORT_TYPE_DIAL_IN), turns CR and
 * output processing off. In login mode descriptors 0, 1 and 2 all become the
 * port, and a port with an authentication type prints its expanded banner and
 * a line end. The descriptor blocks in login mode, not in direct mode.
 * Returns the descriptor, or -1 after writing "serial open error" to
 * standard output (also when no ConfigSegment is attached or the port number
 * is outside 0..64). A line that serial_open could not set up as asked (a
 * speed the driver did not take included) is such a failure; in login mode
 * standard output is closed by then, and serial_open's log line tells. */
QUORLAN_API int getty(PortConnection* conn, int direct, struct termios* saved) QUORLAN_NOEXCEPT;

/* Gives up the controlling terminal (SIGHUP ignored meanwhile, then back to
 * its default action); moves out of a session it does not lead first. */
QUORLAN_API void disass_ctty(void) QUORLAN_NOEXCEPT;

/* in: IGNCR and ICRNL together on or off; out: OPOST and ONLCR together. */
QUORLAN_API void crtrans(int fd, int in, int out) QUORLAN_NOEXCEPT;
QUORLAN_API void set_clocal(int fd, int on) QUORLAN_NOEXCEPT;
/* Raises DTR and waits, without a time limit, until carrier is seen on two
 * readings one second apart. Returns 0. */
QUORLAN_API int wait_dcd_on(int fd, int port) QUORLAN_NOEXCEPT;

/* ---- Login banner and process helpers ------------------------------------ */

#define QUORLAN_BANNER_SIZE 1024

/* Expands the % escapes of format against conn and the attached
 * ConfigSegment into out (at most size - 1 characters and the terminator;
 * size 0 writes nothing). One replacement is at most 255 characters; an
 * unknown escape becomes "?" followed by the character as plain text. Facts
 * of the ConfigSegment (%b, %h, %i, %H without host address) are empty while
 * none is attached or the port number is outside 0..64. */
QUORLAN_API void expand_format(char* out, size_t size, const char* format,
                               const PortConnection* conn) QUORLAN_NOEXCEPT;

/* The login without a leading "P", "C", "S", "!" or "L", or else without a
 * trailing ".slip", ".cslip" or ".ppp"; cut to size - 1 characters. */
QUORLAN_API void strip_login(char* out, size_t size, const char* login) QUORLAN_NOEXCEPT;

/* Dotted-quad text of an IPv4 address in network byte order, in a static
 * buffer that the next call overwrites. */
QUORLAN_API const char* dotted(uint32_t address) QUORLAN_NOEXCEPT;

/* The socket's IPv4 peer into remote_address and remote_port; both 0 when
 * fd is not a socket connected to an IPv4 peer. */
QUORLAN_API void set_remote_address(int fd, PortConnection* conn) QUORLAN_NOEXCEPT;

/* Rewrites the process's argument strings to show the formatted text. argv
 * (when not null) is remembered for later calls. mode 1: the room is the
 * first argument; mode 0: the same, with every argument blanked; mode 2:
 * all arguments that lie one after the other in memory, blanked. Other
 * modes write nothing. Never writes past the arguments it measured. */
QUORLAN_API void title(int mode, char** argv, const char* format, ...) QUORLAN_NOEXCEPT
    __attribute__((format(printf, 3, 4)));

/* Adds sig to, or removes it from, the blocked-signal mask. */
QUORLAN_API void block(int sig) QUORLAN_NOEXCEPT;
QUORLAN_API void unblock(int sig) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
