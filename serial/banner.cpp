// Login banners: the % escapes expanded against a connection record and the
// ConfigSegment, and the small texts they are made of.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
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
std::string_view unit_address() {
  if (const ConfigSegment* seg = shm::attached().cfg) return dotted(seg->unit_address);
  return {};
}

// `v` in decimal into s, as "%d" prints it, or as "%03d" with width 3 (the
// sign counts in the width, zeros go between it and the digits).
std::string_view decimal(char (&s)[kScratch], long v, int width = 0) {
  char digits[24];
  unsigned long magnitude =
      v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int n = static_cast<int>(end - digits);
  char* o = s;
  if (v < 0) *o++ = '-';
  for (int pad = width - n - (v < 0 ? 1 : 0); pad > 0; --pad) *o++ = '0';
  std::memcpy(o, digits, static_cast<size_t>(n));
  return {s, static_cast<size_t>(o + n - s)};
}

// The replacement of escape `c` (numbers are formatted into scratch), at
// most 255 characters; nullopt when c is not an escape.
std::optional<std::string_view> replacement(char c, const PortConnection& conn,
                                            char (&s)[kScratch]) {
  std::string_view r;
  const uint32_t remote = conn.remote_address;
  const auto* quad = reinterpret_cast<const unsigned char*>(&remote);
  switch (c) {
    case '%': r = "%"; break;
    case 'l': r = field(conn.login, sizeof conn.login); break;
    case 'L': r = stripped(field(conn.login, sizeof conn.login)); break;
    case 'p': r = decimal(s, conn.port_number, 3); break;
    case 'P':
      s[0] = static_cast<char>(conn.port_char & 0xFF);
      r = std::string_view(s, s[0] ? 1 : 0);
      break;
    case 'b':
      if (const PortConfig* port = port_record(conn.port_number)) r = decimal(s, port->speed);
      break;
    case 'H':
      // 0 stands for the unit itself.
      r = conn.host_address != 0 ? std::string_view(dotted(conn.host_address)) : unit_address();
      break;
    case 'i': r = unit_address(); break;
    case 'J': r = decimal(s, conn.remote_port); break;
    case 'j': r = dotted(remote); break;
    case '1':
    case '2':
    case '3':
    case '4': r = decimal(s, quad[c - '1']); break;
    case 'c': r = field(conn.info_text, sizeof conn.info_text); break;
    case 'm': r = dotted(conn.mask); break;
    case 't': r = decimal(s, conn.value_t); break;
    case 'r': r = decimal(s, conn.value_r); break;
    case 'I': r = decimal(s, conn.value_I); break;
    case 'T': r = decimal(s, conn.value_T); break;
    case 'h':
      if (const ConfigSegment* seg = shm::attached().cfg) r = shm::text(seg, seg->host_name);
      break;
    case 'g': r = decimal(s, static_cast<long>(::getpid())); break;
    default: return std::nullopt;
  }
  return r.substr(0, kScratch - 1);
}

// Appends to a bounded output; false once it is full.
class Output {
 public:
  Output(char* out, size_t size) : out_(out), room_(size - 1) {}
  bool add(std::string_view t) {
    size_t n = t.size() < room_ - used_ ? t.size() : room_ - used_;
    if (n) std::memcpy(out_ + used_, t.data(), n);  // an empty text may have no data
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
      // The literal text up to the next escape (or the end) in one piece:
      // banners are mostly text.
      const char* mark = ::strchrnul(p, '%');
      if (mark != p) {
        if (!o.add(std::string_view(p, static_cast<size_t>(mark - p)))) break;
        p = mark;
        continue;
      }
      std::optional<std::string_view> r;
      if (p[1] != '\0' && (r = replacement(p[1], *conn, scratch))) {
        if (!o.add(*r)) break;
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
