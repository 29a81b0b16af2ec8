// Which trap destinations the trap sender is given: a host name or an
// address, with the sender's optional transport in front and port behind.
// The destination comes from the shared segment, which any local user may
// write, and the sender runs as root: anything else (an option such as
// "-Lf/etc/nologin", a file transport, blanks) is refused.
#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "notify/notify_internal.h"

namespace quorlan::notify {

namespace {

// The sender's network transports, without the file and socket ones.
constexpr std::array<std::string_view, 8> kTransports = {"udp",     "tcp",  "udp6",  "udpv6",
                                                         "udpipv6", "tcp6", "tcpv6", "tcpipv6"};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_transport(std::string_view t) {
  for (auto known : kTransports)
    if (same_letters(t, known)) return true;
  return false;
}

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Labels of letters, digits and inner hyphens, joined by dots (a dotted
// IPv4 address is one too); a trailing dot names the root.
bool host_name(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  if (h.back() == '.') h.remove_suffix(1);
  while (true) {
    size_t dot = h.find('.');
    std::string_view label = h.substr(0, dot);
    if (label.empty() || label.size() > 63 || !alnum(label.front()) || !alnum(label.back()))
      return false;
    for (char c : label)
      if (!alnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    h.remove_prefix(dot + 1);
  }
}

bool ipv6_address(std::string_view a) {
  if (a.empty() || a.size() > 45) return false;
  unsigned char out[16];
  return ::inet_pton(AF_INET6, std::string(a).c_str(), out) == 1;
}

bool port_number(std::string_view p) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  return !p.empty() && ec == std::errc() && end == p.data() + p.size() && value >= 1 &&
         value <= 65535;
}

// A host or an address with an optional ":port".
bool address_with_port(std::string_view a) {
  if (!a.empty() && a.front() == '[') {
    size_t close = a.find(']');
    if (close == std::string_view::npos || !ipv6_address(a.substr(1, close - 1))) return false;
    std::string_view rest = a.substr(close + 1);
    return rest.empty() || (rest.front() == ':' && port_number(rest.substr(1)));
  }
  if (ipv6_address(a)) return true;  // a bare IPv6 address, without a port
  size_t colon = a.find(':');
  if (colon == std::string_view::npos) return host_name(a);
  return host_name(a.substr(0, colon)) && port_number(a.substr(colon + 1));
}

}  // namespace

bool valid_trap_destination(std::string_view destination) {
  size_t colon = destination.find(':');
  if (colon != std::string_view::npos && is_transport(destination.substr(0, colon)) &&
      address_with_port(destination.substr(colon + 1)))
    return true;
  return address_with_port(destination);
}

}  // namespace quorlan::notify
