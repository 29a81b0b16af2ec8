// Interface queries through ioctl(2): requests, retries, the hardware
// address.
#include "base/net_interface.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/io.h"

namespace quorlan::base {
namespace {

// Room for 32 entries of the 32-bit layout; the kernel lists the
// interfaces that hold an IPv4 address.
constexpr size_t kConfBuffer = 1024;

bool hardware_address(int fd, const char* name, unsigned char mac[6]) noexcept {
  alignas(ifreq) char buf[kConfBuffer];
  ifconf conf{};
  conf.ifc_len = sizeof buf;
  conf.ifc_buf = buf;
  if (interface_ioctl(fd, SIOCGIFCONF, &conf) != 0) return false;
  // The kernel has replaced ifc_len with the number of bytes it filled in: with 40-byte entries,
  // 80 bytes give a count of 2.
  const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
  for (size_t i = 0; i < count; ++i) {
    ifreq entry;
    std::memcpy(&entry, buf + i * sizeof(ifreq), sizeof entry);
    if (std::strncmp(entry.ifr_name, name, IFNAMSIZ) != 0) continue;
    ifreq req;
    if (!interface_request(req, name)) return false;
    // An interface with several addresses can be listed more than once, so a failed query moves on
    // to the next entry.
    if (interface_ioctl(fd, SIOCGIFFLAGS, &req) != 0) continue;
    // This answer overwrites the flags, which share a union with it in req; the name lies outside
    // that union and still selects the interface.
    if (interface_ioctl(fd, SIOCGIFHWADDR, &req) != 0) continue;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return true;
  }
  return false;
}

}  // namespace

unique_fd interface_socket() noexcept {
  return unique_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool interface_request(ifreq& req, const char* name) noexcept {
  std::memset(&req, 0, sizeof req);
  // With IFNAMSIZ at 16, a name of 15 characters passes and one of 16 fails, so the zero left by
  // memset still ends it.
  if (!name || ::strnlen(name, IFNAMSIZ) >= IFNAMSIZ) return false;
  std::memcpy(req.ifr_name, name, std::strlen(name));
  req.ifr_addr.sa_family = AF_INET;
  return true;
}

int interface_ioctl(int fd, unsigned long request, void* arg) noexcept {
  return retry_eintr([&] { return ::ioctl(fd, request, arg); });
}

bool hardware_address_text(const char* name, char* out) noexcept {
  if (!out || !name || ::strnlen(name, IFNAMSIZ) >= IFNAMSIZ) return false;
  unique_fd fd = interface_socket();
  if (!fd) return false;
  unsigned char mac[6];
  if (!hardware_address(fd.get(), name, mac)) return false;
  // Six pairs of digits, five colons and the newline make 18 characters, which with the NUL fill
  // kHardwareText exactly.
  std::snprintf(out, kHardwareText, "%02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return true;
}

}  // namespace quorlan::base
