/*
 * System utilities: network information, console input and paging.
 */
#ifndef QUORLAN_SYS_H
#define QUORLAN_SYS_H

#include <stddef.h>
#include <stdint.h>

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

/* ---- Network information ------------------------------------------------- */

struct nlmsghdr;

/* One IPv4 route of the main table, as parseRoutes reads it from a route
 * message. Addresses in network byte order. */
typedef struct RouteInfo {
  uint32_t destination; /* 0: RTA_DST */
  uint32_t source;      /* 4: RTA_PREFSRC */
  uint32_t gateway;     /* 8: RTA_GATEWAY */
  char ifname[16];      /* 12: the output interface (RTA_OIF), NUL-terminated */
} RouteInfo;

QUORLAN_LAYOUT_ASSERT(sizeof(RouteInfo) == 28, "RouteInfo is 28 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(RouteInfo, source) == 4, "source");
QUORLAN_LAYOUT_ASSERT(offsetof(RouteInfo, gateway) == 8, "gateway");
QUORLAN_LAYOUT_ASSERT(offsetof(RouteInfo, ifname) == 12, "ifname");

/* The reply buffer readSock fills, in bytes. */
#define QUORLAN_ROUTE_BUFFER_SIZE 8192

/* 1 when `text` is an IPv4 address in dotted form, else 0. */
QUORLAN_API int check_valid_ip(const char* text) QUORLAN_NOEXCEPT;

/* 1 when "eth0" (or "eth1") has carrier, else 0 (also when the interface
 * is down or missing). */
QUORLAN_API int check_eth0_interface_up(void) QUORLAN_NOEXCEPT;
QUORLAN_API int check_eth1_interface_up(void) QUORLAN_NOEXCEPT;

/* The IPv4 address (or netmask) of interface `ifname` as dotted text in
 * `out` (at most 16 bytes written). When the interface has none, or its
 * name has more than 15 characters, `out` is left as it was. 0, or -1 when
 * no socket could be opened. */
QUORLAN_API int get_sys_ip(char* out, const char* ifname) QUORLAN_NOEXCEPT;
QUORLAN_API int get_sys_netmask(char* out, const char* ifname) QUORLAN_NOEXCEPT;

/* Both report the IPv4 address of "eth0", exactly as get_sys_ip. */
QUORLAN_API int get_sys_pri_dns(char* out) QUORLAN_NOEXCEPT;
QUORLAN_API int get_sys_sec_dns(char* out) QUORLAN_NOEXCEPT;

/* The gateway column of the first route whose destination starts with
 * "0.0.0.0", as the route program prints the routing table; "" when there
 * is none. At most 16 bytes are written. 1 when the command could be run;
 * 0 and "" otherwise. The pipeline's shell starts with descriptors 0-2
 * only, default signal dispositions, an empty signal mask and
 * PATH=/usr/sbin:/usr/bin:/sbin:/bin. */
QUORLAN_API int get_sys_default_gateway(char* out) QUORLAN_NOEXCEPT;

/* The hardware address of `ifname` (an interface holding an IPv4 address)
 * as "xx:xx:xx:xx:xx:xx\n" in `out` (19 bytes written). 1 when found; 0
 * and `out` unchanged otherwise. */
QUORLAN_API int get_mac_address(char* out, const char* ifname) QUORLAN_NOEXCEPT;

/* The default gateway from the kernel's route dump: the gateway of the
 * first IPv4 main-table route that has one, when that route is the default
 * route; "" otherwise. At most 16 bytes are written. 0, or -1 when the
 * routing socket fails (a message is printed). Dumps of any size work. */
QUORLAN_API int get_sys_gateway(char* out) QUORLAN_NOEXCEPT;

/* Reads the reply to a route dump from netlink socket `sock` into `buffer`
 * (QUORLAN_ROUTE_BUFFER_SIZE bytes), datagram after datagram, until the done
 * message, a datagram that is not part of a multi-part reply, or one whose
 * sequence number and port id are `seq` and `pid`. Datagrams from anyone but
 * the kernel are dropped. The number of bytes held, or -1 (a message is
 * printed on standard error), also when the reply does not fit. */
QUORLAN_API int readSock(int sock, char* buffer, int seq, int pid) QUORLAN_NOEXCEPT;

/* Fills `info` from route message `msg` when it is an IPv4 route of the
 * main table; leaves it unchanged otherwise. Reads no byte beyond the
 * message's own length. */
QUORLAN_API void parseRoutes(const struct nlmsghdr* msg, RouteInfo* info) QUORLAN_NOEXCEPT;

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
