// Interface state: address check, carrier, address and netmask, hardware
// address. All of it comes from the kernel at the time of the call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/io.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "quorlan/sys.h"
#include "sys/net.h"

namespace quorlan::sys {

void address_text(uint32_t address, char* out) noexcept {
  char text[INET_ADDRSTRLEN] = "";
  in_addr in{};
  in.s_addr = address;
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  base::copy_text(out, kAddressText, text);
}

namespace {

// The kernel answers interface queries on any IPv4 socket.
base::unique_fd query_socket() noexcept {
  return base::unique_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// A zeroed request for `name`; false when the name does not fit (the kernel
// would otherwise be asked about a different, cut-off name).
bool make_request(ifreq& req, const char* name) noexcept {
  std::memset(&req, 0, sizeof req);
  if (!name || ::strnlen(name, IFNAMSIZ) >= IFNAMSIZ) return false;
  std::memcpy(req.ifr_name, name, std::strlen(name));
  req.ifr_addr.sa_family = AF_INET;
  return true;
}

int ioctl_retry(int fd, unsigned long request, void* arg) noexcept {
  int rc;
  do rc = ::ioctl(fd, request, arg);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int interface_address(char* out, const char* name, unsigned long request) noexcept {
  base::unique_fd fd = query_socket();
  if (!fd) return -1;
  ifreq req;
  if (out && make_request(req, name) && ioctl_retry(fd.get(), request, &req) == 0) {
    uint32_t address = 0;
    // The reply is a sockaddr_in in the address area; copy rather than cast.
    std::memcpy(&address,
                reinterpret_cast<const char*>(&req.ifr_addr) + offsetof(sockaddr_in, sin_addr),
                sizeof address);
    address_text(address, out);
  }
  return 0;
}

int carrier(const char* path) noexcept {
  base::unique_fd fd(base::open_cloexec(path, O_RDONLY));
  if (!fd) return 0;
  char c = 0;
  // The kernel refuses the read (EINVAL) while the interface is down.
  return base::read_full(fd.get(), &c, 1) == 1 && c == '1' ? 1 : 0;
}

// Room for 32 entries of the 32-bit layout; the kernel lists the
// interfaces that hold an IPv4 address.
constexpr size_t kConfBuffer = 1024;

bool hardware_address(int fd, const char* name, unsigned char mac[6]) noexcept {
  alignas(ifreq) char buf[kConfBuffer];
  ifconf conf{};
  conf.ifc_len = sizeof buf;
  conf.ifc_buf = buf;
  if (ioctl_retry(fd, SIOCGIFCONF, &conf) != 0) return false;
  const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
  for (size_t i = 0; i < count; ++i) {
    ifreq entry;
    std::memcpy(&entry, buf + i * sizeof(ifreq), sizeof entry);
    if (std::strncmp(entry.ifr_name, name, IFNAMSIZ) != 0) continue;
    ifreq req;
    if (!make_request(req, name)) return false;
    if (ioctl_retry(fd, SIOCGIFFLAGS, &req) != 0) continue;
    if (ioctl_retry(fd, SIOCGIFHWADDR, &req) != 0) continue;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return true;
  }
  return false;
}

}  // namespace
}  // namespace quorlan::sys

using namespace quorlan;

extern "C" {

int check_valid_ip(const char* text) noexcept {
  in_addr address{};
  return text && ::inet_pton(AF_INET, text, &address) == 1 ? 1 : 0;
}

int check_eth0_interface_up(void) noexcept { return sys::carrier(sys::kEth0Carrier); }

int check_eth1_interface_up(void) noexcept { return sys::carrier(sys::kEth1Carrier); }

int get_sys_ip(char* out, const char* ifname) noexcept {
  return sys::interface_address(out, ifname, SIOCGIFADDR);
}

int get_sys_netmask(char* out, const char* ifname) noexcept {
  return sys::interface_address(out, ifname, SIOCGIFNETMASK);
}

int get_sys_pri_dns(char* out) noexcept { return get_sys_ip(out, "eth0"); }

int get_sys_sec_dns(char* out) noexcept { return get_sys_ip(out, "eth0"); }

int get_mac_address(char* out, const char* ifname) noexcept {
  if (!out || !ifname || ::strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) return 0;
  base::unique_fd fd = sys::query_socket();
  if (!fd) return 0;
  unsigned char mac[6];
  if (!sys::hardware_address(fd.get(), ifname, mac)) return 0;
  std::snprintf(out, sys::kHardwareText, "%02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1],
                mac[2], mac[3], mac[4], mac[5]);
  return 1;
}

}  // extern "C"
