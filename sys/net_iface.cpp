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
#include "base/net_interface.h"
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

int interface_address(char* out, const char* name, unsigned long request) noexcept {
  base::unique_fd fd = base::interface_socket();
  if (!fd) return -1;
  ifreq req;
  if (out && base::interface_request(req, name) &&
      base::interface_ioctl(fd.get(), request, &req) == 0) {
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
  return base::hardware_address_text(ifname, out) ? 1 : 0;
}

}  // extern "C"
