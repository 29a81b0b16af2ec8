// What the network information files share: the kernel files and the
// command they read, and the bounded copy of an address into a caller's
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorlan::sys {

inline constexpr const char* kEth0Carrier = "/sys/class/net/eth0/carrier";
inline constexpr const char* kEth1Carrier = "/sys/class/net/eth1/carrier";
// The gateway column of the first "0.0.0.0" line of the routing table.
inline constexpr const char* kRouteCommand =
    "route -n 2>/dev/null | grep \"^0.0.0.0\" | tr -s ' ' | cut -d ' ' -f 2";

// Dotted text of an IPv4 address fits 16 bytes with its NUL.
inline constexpr size_t kAddressText = 16;

// Writes the dotted text of `address` (network byte order) into `out`
// (kAddressText bytes).
void address_text(uint32_t address, char* out) noexcept;

}  // namespace quorlan::sys
