// Route dump replies: parseRoutes on every message of a crafted buffer, and
// readSock over the same bytes sent as datagrams through a socket pair.
//
// Each message is handed over in a heap block of exactly its stated length,
// so that a read past the message stops the run; the route found is checked
// against a walk with the kernel's own attribute macros. readSock fills a
// heap block of exactly QUORLAN_ROUTE_BUFFER_SIZE bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorlan/sys.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "net_route: %s\n", what);
  __builtin_trap();
}

// What parseRoutes should make of message `h` (nlmsg_len bytes at h) when it
// starts from `before`.
RouteInfo expected(const nlmsghdr* h, RouteInfo before) {
  if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return before;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (route->rtm_family != AF_INET || route->rtm_table != RT_TABLE_MAIN) return before;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  for (const rtattr* a = RTM_RTA(route); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    if (RTA_PAYLOAD(a) < sizeof(uint32_t)) continue;
    uint32_t v;
    std::memcpy(&v, RTA_DATA(a), sizeof v);
    switch (a->rta_type) {
      case RTA_DST: before.destination = v; break;
      case RTA_PREFSRC: before.source = v; break;
      case RTA_GATEWAY: before.gateway = v; break;
      case RTA_OIF: {
        char name[IF_NAMESIZE];
        if (if_indextoname(v, name)) std::snprintf(before.ifname, sizeof before.ifname, "%s", name);
        break;
      }
      default: break;
    }
  }
  return before;
}

void check_parse_routes(const std::string& bytes) {
  size_t at = 0;
  while (at + sizeof(nlmsghdr) <= bytes.size()) {
    nlmsghdr h;
    std::memcpy(&h, bytes.data() + at, sizeof h);
    if (h.nlmsg_len < sizeof h || h.nlmsg_len > bytes.size() - at) return;
    auto msg = std::make_unique<char[]>(h.nlmsg_len);  // aligned for the header
    std::memcpy(msg.get(), bytes.data() + at, h.nlmsg_len);
    const auto* m = reinterpret_cast<const nlmsghdr*>(msg.get());
    RouteInfo info;
    std::memset(&info, 0xA5, sizeof info);  // no terminator in ifname
    const RouteInfo want = expected(m, info);
    parseRoutes(m, &info);
    if (std::memcmp(&info, &want, sizeof info) != 0) fail("parseRoutes read the message wrongly");
    at += NLMSG_ALIGN(h.nlmsg_len);
  }
}

// Standard error into a memory file for the duration: readSock reports every
// refused reply there.
class QuietStderr {
 public:
  QuietStderr() : sink_(memfd_create("stderr", MFD_CLOEXEC)), saved_(dup(2)) {
    if (sink_ >= 0 && saved_ >= 0) dup2(sink_, 2);
  }
  ~QuietStderr() {
    if (saved_ >= 0) dup2(saved_, 2), close(saved_);
    if (sink_ >= 0) close(sink_);
  }

 private:
  int sink_, saved_;
};

void check_read_sock(FuzzedDataProvider& in, int seq, int pid) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return;
  // Without more datagrams the read ends instead of waiting.
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  std::vector<std::string> sent;
  while (in.remaining_bytes() > 0 && sent.size() < 8) {
    std::string d = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(1, 9000));
    if (send(sv[1], d.data(), d.size(), 0) != static_cast<ssize_t>(d.size())) break;
    sent.push_back(std::move(d));
  }
  auto buffer = std::make_unique<char[]>(QUORLAN_ROUTE_BUFFER_SIZE);
  int held;
  {
    QuietStderr quiet;
    held = readSock(sv[0], buffer.get(), seq, pid);
  }
  close(sv[0]);
  close(sv[1]);
  if (held == -1) return;
  if (held < 0 || held > QUORLAN_ROUTE_BUFFER_SIZE) fail("readSock: count outside the buffer");
  // What it holds is whole datagrams, the first ones sent, in order.
  size_t n = 0;
  for (const std::string& d : sent) {
    if (n == static_cast<size_t>(held)) break;
    if (n + d.size() > static_cast<size_t>(held)) fail("readSock: a datagram held in part");
    if (std::memcmp(buffer.get() + n, d.data(), d.size()) != 0) fail("readSock: bytes changed");
    n += d.size();
  }
  if (n != static_cast<size_t>(held)) fail("readSock: holds more than was sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int seq = in.ConsumeIntegral<int>();
  const int pid = in.ConsumeIntegral<int>();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_parse_routes(bytes);
  check_read_sock(in, seq, pid);
  return 0;
}
