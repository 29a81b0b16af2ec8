// The default gateway from the kernel's route dump on a routing netlink
// socket, and the two exported pieces of it: the reply reader and the route
// message parser.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/c_edge.h"
#include "base/io.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "quorlan/sys.h"
#include "sys/net.h"

namespace quorlan::sys {
namespace {

constexpr size_t kHeader = sizeof(nlmsghdr);  // 16

void say(const char* text) noexcept {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

struct Datagram {
  ssize_t size = -1;       // bytes received, -1 on error (errno set)
  bool truncated = false;  // it did not fit the room given
};

// Receives the next datagram that the kernel sent; datagrams from any other
// sender are dropped.
Datagram receive(int fd, char* buf, size_t room) noexcept {
  for (;;) {
    sockaddr_nl from{};
    iovec iov{buf, room};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = base::retry_eintr([&] { return ::recvmsg(fd, &msg, 0); });
    if (n < 0) return {};
    if (msg.msg_namelen >= sizeof from && from.nl_pid != 0) continue;
    return {n, (msg.msg_flags & MSG_TRUNC) != 0};
  }
}

// The size of the next datagram, without taking it.
ssize_t peek_size(int fd) noexcept {
  char byte;
  return base::retry_eintr([&] { return ::recv(fd, &byte, 1, MSG_PEEK | MSG_TRUNC); });
}

// The first header of a datagram must be whole and must not be an error.
bool first_header_ok(const char* buf, size_t size) noexcept {
  if (size < kHeader) return false;
  nlmsghdr h;
  std::memcpy(&h, buf, kHeader);
  return h.nlmsg_len >= kHeader && h.nlmsg_len <= size && h.nlmsg_type != NLMSG_ERROR;
}

// Walks the well-formed messages of `buf`, handing `visit` each message and
// a copy of its header (the buffer may be the caller's, of any alignment);
// `visit` returns false to stop.
template <typename Visit>
void walk(const char* buf, size_t size, Visit visit) {
  size_t at = 0;
  while (size - at >= kHeader) {
    nlmsghdr h;
    std::memcpy(&h, buf + at, kHeader);
    if (h.nlmsg_len < kHeader || h.nlmsg_len > size - at) return;
    if (!visit(reinterpret_cast<const nlmsghdr*>(buf + at), h)) return;
    at += NLMSG_ALIGN(h.nlmsg_len);
    if (at > size) return;
  }
}

bool holds_done(const char* buf, size_t size) {
  bool done = false;
  walk(buf, size, [&](const nlmsghdr*, const nlmsghdr& h) {
    done = h.nlmsg_type == NLMSG_DONE;
    return !done;
  });
  return done;
}

bool send_dump_request(int fd) noexcept {
  // Every address family, every table.
  struct {
    nlmsghdr header;
    rtmsg route;
  } req{};
  static_assert(sizeof req == 28);
  req.header.nlmsg_len = sizeof req;
  req.header.nlmsg_type = RTM_GETROUTE;
  req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.header.nlmsg_seq = 0;
  req.header.nlmsg_pid = static_cast<uint32_t>(::getpid());
  const ssize_t n = base::retry_eintr([&] { return ::send(fd, &req, sizeof req, 0); });
  return n == static_cast<ssize_t>(sizeof req);
}

// The search for the gateway, fed message after message: the first route
// whose gateway is not "0.0.0.0" ends it, or else the last route stands.
class GatewaySearch {
 public:
  bool feed(const nlmsghdr* h) noexcept {
    if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return false;
    seen_ = true;
    std::memset(&record_, 0, sizeof record_);
    ::parseRoutes(h, &record_);
    address_text(record_.gateway, text_);
    found_ = std::strstr(text_, "0.0.0.0") == nullptr;
    return !found_;
  }
  bool found() const noexcept { return found_; }
  // The gateway when the route that ended the search is the default route.
  void result(char* out) const noexcept {
    base::copy_text(out, kAddressText, seen_ && record_.destination == 0 ? text_ : "");
  }

 private:
  RouteInfo record_{};
  char text_[kAddressText] = "";
  bool seen_ = false;
  bool found_ = false;
};

// Reads the whole dump datagram by datagram, each in a buffer that fits it,
// and feeds its messages to the search until it is over. false on a read
// error or a bad reply (reported as readSock reports them).
bool read_dump(int fd, GatewaySearch& search) {
  std::vector<char> buf(QUORLAN_ROUTE_BUFFER_SIZE);
  for (;;) {
    ssize_t want = peek_size(fd);
    if (want > static_cast<ssize_t>(buf.size())) buf.resize(static_cast<size_t>(want));
    Datagram d = want < 0 ? Datagram{} : receive(fd, buf.data(), buf.size());
    if (d.size < 0) {
      std::perror("SOCK READ: ");
      return false;
    }
    const size_t size = static_cast<size_t>(d.size);
    if (d.truncated || !first_header_ok(buf.data(), size)) {
      std::perror("Error in recieved packet");
      return false;
    }
    nlmsghdr first;
    std::memcpy(&first, buf.data(), kHeader);
    if (first.nlmsg_type == NLMSG_DONE) return true;
    if (!search.found())
      walk(buf.data(), size, [&](const nlmsghdr* h, const nlmsghdr&) { return search.feed(h); });
    if (!(first.nlmsg_flags & NLM_F_MULTI) || holds_done(buf.data(), size)) return true;
  }
}

}  // namespace
}  // namespace quorlan::sys

using namespace quorlan;

extern "C" {

void parseRoutes(const struct nlmsghdr* msg, RouteInfo* info) noexcept {
  if (!msg || !info || msg->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(msg));
  if (route->rtm_family != AF_INET || route->rtm_table != RT_TABLE_MAIN) return;
  const char* at = reinterpret_cast<const char*>(RTM_RTA(route));
  size_t left = msg->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg));
  while (left >= sizeof(rtattr)) {
    rtattr attr;
    std::memcpy(&attr, at, sizeof attr);
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > left) break;
    uint32_t value = 0;
    const bool has_value = attr.rta_len >= RTA_LENGTH(sizeof value);
    if (has_value) std::memcpy(&value, at + RTA_LENGTH(0), sizeof value);
    if (has_value) switch (attr.rta_type) {
        case RTA_DST: info->destination = value; break;
        case RTA_PREFSRC: info->source = value; break;
        case RTA_GATEWAY: info->gateway = value; break;
        case RTA_OIF: {
          char name[IF_NAMESIZE];
          if (::if_indextoname(value, name))
            base::copy_text(info->ifname, sizeof info->ifname, name);
          break;
        }
        default: break;
      }
    size_t step = RTA_ALIGN(attr.rta_len);
    if (step >= left) break;
    at += step;
    left -= step;
  }
}

int readSock(int sock, char* buffer, int seq, int pid) noexcept {
  if (!buffer) return -1;
  size_t held = 0;
  for (;;) {
    char* at = buffer + held;
    sys::Datagram d = sys::receive(sock, at, QUORLAN_ROUTE_BUFFER_SIZE - held);
    if (d.size < 0) {
      std::perror("SOCK READ: ");
      return -1;
    }
    const size_t size = static_cast<size_t>(d.size);
    // A reply that does not fit the buffer is refused, not cut.
    if (d.truncated || !sys::first_header_ok(at, size)) {
      std::perror("Error in recieved packet");
      return -1;
    }
    nlmsghdr first;
    std::memcpy(&first, at, sys::kHeader);
    if (first.nlmsg_type == NLMSG_DONE) return static_cast<int>(held);
    held += size;
    if (!(first.nlmsg_flags & NLM_F_MULTI) || sys::holds_done(at, size))
      return static_cast<int>(held);
    if (first.nlmsg_seq == static_cast<uint32_t>(seq) &&
        first.nlmsg_pid == static_cast<uint32_t>(pid))
      return static_cast<int>(held);
  }
}

int get_sys_gateway(char* out) noexcept {
  return base::c_edge(
      -1,
      [&] {
        base::unique_fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!fd) std::perror("Socket Creation: ");
        if (!fd || !sys::send_dump_request(fd.get())) {
          sys::say("Write To Socket Failed...\n");
          return -1;
        }
        sys::GatewaySearch search;
        if (!sys::read_dump(fd.get(), search)) {
          sys::say("Read From Socket Failed...\n");
          return -1;
        }
        if (out) search.result(out);
        return 0;
      },
      [] { sys::say("Read From Socket Failed...\n"); });
}

}  // extern "C"
