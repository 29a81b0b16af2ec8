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
 * 0 and "" otherwise. */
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




QUORLAN_END_DECLS

#endif
