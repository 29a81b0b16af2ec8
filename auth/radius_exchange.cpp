// One request to one server over UDP: a socket of its own, connected to the
// server so that the kernel passes on only the server's datagrams, and a wait
// that only a reply which check_reply believes ends early.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "auth/radius_internal.h"
#include "base/io.h"
#include "base/unique_fd.h"

namespace quorlan::auth::radius {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTransmissions = 2;  // the request and one retry

struct AddrinfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// A socket connected to `server`:1812, and the server's address; an empty
// socket when the server cannot be resolved or reached.
base::unique_fd connect_server(const char* server, sockaddr_storage& peer, socklen_t& peer_size) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (!*server || ::getaddrinfo(server, kServerPort, &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, AddrinfoFree> list(found);
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    base::unique_fd fd(::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd || a->ai_addrlen > sizeof peer) continue;
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) continue;
    std::memcpy(&peer, a->ai_addr, a->ai_addrlen);
    peer_size = a->ai_addrlen;
    return fd;
  }
  return {};
}

// The local address the kernel chose towards the server: the NAS address.
Bytes local_address(int fd, sockaddr_storage& local) {
  socklen_t size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return {};
  if (local.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
    return {reinterpret_cast<const uint8_t*>(&in->sin_addr), 4};
  }
  if (local.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&local);
    return {reinterpret_cast<const uint8_t*>(&in6->sin6_addr), 16};
  }
  return {};
}

bool from_server(const sockaddr_storage& from, socklen_t from_size, const sockaddr_storage& peer,
                 socklen_t peer_size) {
  if (from_size != peer_size || from.ss_family != peer.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in&>(peer);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (from.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(peer);
    return a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

Exchange exchange(const char* server, const RequestFields& fields, std::string_view secret,
                  unsigned timeout_seconds) noexcept {
  Exchange out;
  sockaddr_storage peer{};
  socklen_t peer_size = 0;
  base::unique_fd fd = connect_server(server, peer, peer_size);
  if (!fd) return out;

  sockaddr_storage local{};
  RequestFields with_nas = fields;
  with_nas.nas_address = local_address(fd.get(), local);
  uint8_t random[1 + kAuthenticatorSize];
  Request request;
  if (!random_bytes(random, sizeof random) ||
      !build_request(request, random[0], random + 1, with_nas, secret))
    return out;

  out.result = kRadiusTimedOut;
  std::array<uint8_t, kMaxPacketSize> datagram;
  for (int transmission = 0; transmission < kTransmissions; ++transmission) {
    // A datagram that cannot leave (an ICMP error of the last one pending,
    // no route for now) is as good as lost: the wait and the retry still run.
    (void)base::retry_eintr(
        [&] { return ::send(fd.get(), request.bytes.data(), request.size, 0); });
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      sockaddr_storage from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = ::recvfrom(fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0 || !from_server(from, from_size, peer, peer_size)) continue;
      if (auto reply =
              check_reply(Bytes(datagram.data(), static_cast<size_t>(n)), request, secret)) {
        out.reply = *reply;
        out.result = reply->code == kAccessAccept   ? kRadiusAccepted
                     : reply->code == kAccessReject ? kRadiusRejected
                                                    : kRadiusChallenged;
        return out;
      }
    }
  }
  return out;
}

}  // namespace quorlan::auth::radius
