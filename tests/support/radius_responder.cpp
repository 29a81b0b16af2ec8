/*
 * Builds RADIUS replies byte by byte and serves them over loopback UDP from a background thread.
 * The constructor binds three sockets and starts the thread; for each datagram long enough to hold
 * a RADIUS header, the thread stores the request, runs the script and sends back what it returns.
 * Scripts normally build those bytes with make_reply, joining attributes with the Octets helpers.
 * The request list is shared between the thread and the test, so a mutex guards it.
 */
#include "tests/support/radius_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace qtest {

namespace {

constexpr uint16_t kPort = 1812;
// Where forged datagrams from another address come from: 127.0.0.253 for a
// responder on 127.0.0.1, 127.0.0.252 for one on 127.0.0.2, so that two
// responders can run side by side.
std::string other_address(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return "127.0.0.253";
  const unsigned last = ntohl(a.s_addr) & 0xff;
  return "127.0.0." + std::to_string(254 - (last % 127));
}

quorlan::base::unique_fd bound_socket(const std::string& address, uint16_t port) {
  quorlan::base::unique_fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  if (!fd || ::inet_pton(AF_INET, address.c_str(), &sin.sin_addr) != 1 ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
    throw std::runtime_error("cannot bind a UDP socket to " + address + ":" + std::to_string(port));
  return fd;
}

Octets md5_of(const Octets& data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), data.data());
  Octets out(MD5_DIGEST_SIZE);
  md5_digest(&ctx, out.size(), out.data());
  return out;
}

Octets hmac_md5_of(const std::string& key, const Octets& data) {
  hmac_md5_ctx ctx;
  hmac_md5_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  hmac_md5_update(&ctx, data.size(), data.data());
  Octets out(MD5_DIGEST_SIZE);
  hmac_md5_digest(&ctx, out.size(), out.data());
  return out;
}

}  // namespace

// The left operand is taken by value, so the caller's vector stays as it was and chains such as
// header + authenticator + body work.
Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length octet counts the type and itself, so a value may hold at most 253 bytes; a 4-byte
// integer gives length 6.
Octets attribute(uint8_t type, const Octets& value) {
  return Octets{type, static_cast<uint8_t>(2 + value.size())} + value;
}

Octets integer(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Octets text(const std::string& value) { return Octets(value.begin(), value.end()); }

Octets vendor_attribute(uint32_t vendor, uint8_t type, const Octets& value) {
  return attribute(26, integer(vendor) + attribute(type, value));
}

Octets make_reply(const RadiusRequest& request, const ReplySpec& spec) {
  constexpr size_t kSignatureAt = 20 + 2;
  Octets body =
      spec.message_authenticator ? attribute(80, Octets(16, 0)) + spec.attributes : spec.attributes;
  // An override changes only the Length field, not the bytes sent. Without one, a reply with just
  // a Message-Authenticator has 20 + 18 = 38.
  const size_t length = spec.length.value_or(static_cast<uint16_t>(20 + body.size()));
  // The identifier wraps at 8 bits: request 255 with offset 1 gives 0.
  Octets packet{spec.code, static_cast<uint8_t>(request.id + spec.id_offset),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  packet = packet + request.authenticator + body;
  if (spec.message_authenticator) {
    // Over the packet with the Request Authenticator in place (RFC 3579).
    const Octets mac = hmac_md5_of(spec.secret, packet);
    std::copy(mac.begin(), mac.end(), packet.begin() + kSignatureAt);
    // Flipped before the MD5 below is taken, so the Response Authenticator still matches and only
    // the HMAC is wrong.
    if (spec.flip_message_authenticator) packet[kSignatureAt + 5] ^= 0x01;
  }
  // Must come after the HMAC, since it covers those bytes, and while the Request Authenticator
  // still stands at offset 4, where the digest then replaces it.
  const Octets digest = md5_of(packet + text(spec.secret));
  std::copy(digest.begin(), digest.end(), packet.begin() + 4);
  if (spec.flip_authenticator) packet[4 + 7] ^= 0x80;
  // The minimum keeps a cut longer than the packet from wrapping below zero; the result is then
  // empty.
  packet.resize(packet.size() - std::min(spec.cut, packet.size()));
  return packet + spec.padding;
}

RadiusResponder::RadiusResponder(const std::string& address, Script script)
    : address_(address), script_(std::move(script)) {
  fd_ = bound_socket(address, kPort);
  other_port_fd_ = bound_socket(address, 0);
  other_address_fd_ = bound_socket(other_address(address), kPort);
  stop_fd_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_fd_) throw std::runtime_error("eventfd");
  // Started last, once the sockets and the stop descriptor that serve() polls exist. A request
  // sent after construction waits in the bound socket.
  thread_ = std::thread([this] { serve(); });
}

RadiusResponder::~RadiusResponder() {
  const uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of a broken descriptor.
  [[maybe_unused]] ssize_t n = ::write(stop_fd_.get(), &one, sizeof one);
  // Joined before the members go, as serve() uses the descriptors, script and mutex until it
  // returns.
  thread_.join();
}

std::vector<RadiusRequest> RadiusResponder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RadiusResponder::serve() {
  for (;;) {
    pollfd p[2] = {{fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // Checked before the request socket, so a stop wins over datagrams still queued.
    if (p[1].revents) return;
    uint8_t buf[4096];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    // Also drops a failed receive (-1); the copy of bytes 4 to 19 below needs the full header.
    if (n < 20) continue;
    RadiusRequest request{buf[1], Octets(buf + 4, buf + 20), Octets(buf, buf + n)};
    {
      // Stored before any reply goes out, so a test that has its answer finds the request in
      // requests(). The lock ends before the script runs, so a script may call requests() itself.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    for (const RadiusDatagram& d : script_(request)) {
      const int out = d.source == RadiusDatagram::kServer      ? fd_.get()
                      : d.source == RadiusDatagram::kOtherPort ? other_port_fd_.get()
                                                               : other_address_fd_.get();
      ::sendto(out, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
               from_size);
    }
  }
}

}  // namespace qtest
