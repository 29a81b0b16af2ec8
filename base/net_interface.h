// Questions to the kernel about one network interface, on a socket of the
// caller's or of its own. conf/ needs the hardware address of eth0 for the
// board file, so this sits below every subsystem rather than in sys/.
#pragma once

#include <net/if.h>

#include <cstddef>

#include "base/unique_fd.h"

namespace quorlan::base {

// "xx:xx:xx:xx:xx:xx\n" and its NUL.
inline constexpr size_t kHardwareText = 19;

// Any IPv4 socket answers interface queries.
unique_fd interface_socket() noexcept;

// A zeroed request for `name`; false when the name does not fit (the kernel
// would otherwise be asked about a different, cut-off name).
bool interface_request(ifreq& req, const char* name) noexcept;

// ioctl(2) retried on EINTR; returns what ioctl returns.
int interface_ioctl(int fd, unsigned long request, void* arg) noexcept;

// Writes the hardware address of interface `name`, among those that hold an
// IPv4 address, as "xx:xx:xx:xx:xx:xx\n" into `out` (kHardwareText bytes).
// False, with `out` untouched, when there is no such interface.
bool hardware_address_text(const char* name, char* out) noexcept;

}  // namespace quorlan::base
