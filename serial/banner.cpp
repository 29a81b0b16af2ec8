// Login banners: the % escapes expanded against a connection record and the
// ConfigSegment, and the small texts they are made of.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "quorlan/serial.h"
#include "serial/serial_internal.h"
#include "shm/segment.h"

namespace quorlan::serial {
namespace {

constexpr size_t kScratch = 256;  // one replacement: at most 255 characters
constexpr std::string_view kLoginPrefixes = "PCS!L";
constexpr std::string_view kLinkSuffixes[] = {".slip", ".cslip", ".ppp"};

// The login without its decorations: a leading type letter, or else a
// trailing link-type suffix.
std::string_view stripped(std::string_view l) {
  if (!l.empty() && kLoginPrefixes.find(l.front()) != std::string_view::npos) {
    l.remove_prefix(1);
  } else if (auto dot = l.rfind('.'); dot != std::string_view::npos) {
    for (std::string_view suffix : kLinkSuffixes)
      if (l.substr(dot) == suffix) return l.substr(0, dot);
  }
  return l;
}

// A text field of the record, which need not be terminated inside it.
std::string_view field(const char* p, size_t size) { return {p, strnlen(p, size)}; }

// The unit's address as dotted text; empty without a ConfigSegment.
void unit_address(char (&s)[kScratch]) {
  if (const ConfigSegment* seg = shm::attached().cfg)
    base::copy_text(s, sizeof s, dotted(seg->unit_address));
}

// Formats the replacement of escape `c` into scratch; false when c is not an
// escape.
bool replacement(char c, const PortConnection& conn, char (&s)[kScratch]) {
  auto fmt = [&s](const char* f, auto... args) { std::snprintf(s, sizeof s, f, args...); };
  auto text = [&s](std::string_view t) { base::copy_text(s, sizeof s, t); };
  uint32_t remote = conn.remote_address;
  const auto* quad = reinterpret_cast<const unsigned char*>(&remote);
  s[0] = '\0';
  switch (c) {
    case '%': text("%"); break;
    case 'l': text(field(conn.login, sizeof conn.login)); break;
    case 'L': text(stripped(field(conn.login, sizeof conn.login))); break;
    case 'p': fmt("%03d", conn.port_number); break;
    case 'P': {
      char ch = static_cast<char>(conn.port_char & 0xFF);
      text(std::string_view(&ch, ch ? 1 : 0));
      break;
    }
    case 'b':
      if (const PortConfig* port = port_record(conn.port_number)) fmt("%d", port->speed);
      break;
    case 'H':
      if (conn.host_address != 0)
        text(dotted(conn.host_address));
      else
        unit_address(s);  // 0 stands for the unit itself
      break;
    case 'i': unit_address(s); break;
    case 'J': fmt("%d", conn.remote_port); break;
    case 'j': text(dotted(remote)); break;
    case '1':
    case '2':
    case '3':
    case '4': fmt("%ld", static_cast<long>(quad[c - '1'])); break;
    case 'c': text(field(conn.info_text, sizeof conn.info_text)); break;
    case 'm': text(dotted(conn.mask)); break;
    case 't': fmt("%d", conn.value_t); break;
    case 'r': fmt("%d", conn.value_r); break;
    case 'I': fmt("%d", conn.value_I); break;
    case 'T': fmt("%d", conn.value_T); break;
    case 'h':
      if (const ConfigSegment* seg = shm::attached().cfg) text(shm::text(seg, seg->host_name));
      break;
    case 'g': fmt("%d", static_cast<int>(::getpid())); break;
    default: return false;
  }
  return true;
}

// Appends to a bounded output; false once it is full.
class Output {
 public:
  Output(char* out, size_t size) : out_(out), room_(size - 1) {}
  bool add(std::string_view t) {
    size_t n = t.size() < room_ - used_ ? t.size() : room_ - used_;
    std::memcpy(out_ + used_, t.data(), n);
    used_ += n;
    return n == t.size() && used_ < room_;
  }
  void finish() { out_[used_] = '\0'; }

 private:
  char* out_;
  size_t room_;
  size_t used_ = 0;
};

}  // namespace
}  // namespace quorlan::serial

using namespace quorlan::serial;

extern "C" {

void expand_format(char* out, size_t size, const char* format,
                   const PortConnection* conn) noexcept {
  if (size == 0 || !out) return;
  Output o(out, size);
  if (format && conn && size > 1) {
    char scratch[kScratch];
    const char* p = format;
    while (*p) {
      if (*p != '%') {
        if (!o.add(std::string_view(p++, 1))) break;
        continue;
      }
      if (p[1] != '\0' && replacement(p[1], *conn, scratch)) {
        if (!o.add(scratch)) break;
        p += 2;
      } else {
        // Not an escape: a mark in place of the '%', the character after it
        // is ordinary text.
        if (!o.add("?")) break;
        ++p;
      }
    }
  }
  o.finish();
}

void strip_login(char* out, size_t size, const char* login) noexcept {
  quorlan::base::copy_text(out, size, stripped(quorlan::base::view(login)));
}

const char* dotted(uint32_t address) noexcept {
  static char text[INET_ADDRSTRLEN];
  in_addr a{};
  a.s_addr = address;
  if (!::inet_ntop(AF_INET, &a, text, sizeof text)) text[0] = '\0';
  return text;
}

void set_remote_address(int fd, PortConnection* conn) noexcept {
  if (!conn) return;
  conn->remote_address = 0;
  conn->remote_port = 0;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return;
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    conn->remote_address = in.sin_addr.s_addr;
    conn->remote_port = ntohs(in.sin_port);
  } else if (peer.ss_family == AF_INET6) {
    // A dual-stack listener sees IPv4 peers as mapped addresses.
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      std::memcpy(&conn->remote_address, in6.sin6_addr.s6_addr + 12, 4);
      conn->remote_port = ntohs(in6.sin6_port);
    }
  }
}

}  // extern "C"
