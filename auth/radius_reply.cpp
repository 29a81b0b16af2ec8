// The checks a reply passes before the login believes it, and what it then
// reads from it. Anything that fails a check is dropped unread: a forger who
// cannot sign with the shared secret cannot end the wait either way.
#include <string.h>

#include <atomic>
#include <cstring>

#include "auth/radius_internal.h"
#include "build_config.h"

namespace quorlan::auth::radius {

namespace {

constexpr uint32_t kVendor = QUORLAN_ENTERPRISE_NUMBER;
constexpr size_t kVendorIdSize = 4;

std::atomic<bool> g_signature_required{QUORLAN_RADIUS_REQUIRE_MESSAGE_AUTHENTICATOR != 0};

uint32_t big_endian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// One vendor value as the reply states it: unstated, stated once as a 4-byte
// integer, or anything else (stated twice, another length), which counts as
// unstated.
struct VendorValue {
  int seen = 0;
  bool well_formed = true;
  uint32_t value = 0;

  void state(Bytes v) {
    ++seen;
    if (v.size() == 4)
      value = big_endian(v.data());
    else
      well_formed = false;
  }
  std::optional<uint32_t> result() const {
    if (seen == 1 && well_formed) return value;
    return std::nullopt;
  }
};

// The maker's attributes in one Vendor-Specific value, whose sub-attributes
// must tile it exactly; one that does not is ignored whole, since what it
// meant cannot be told.
void read_vendor_specific(Bytes value, VendorValue& group, VendorValue& shell) {
  if (value.size() < kVendorIdSize || big_endian(value.data()) != kVendor) return;
  const Bytes subs = value.subspan(kVendorIdSize);
  for (size_t at = 0; at < subs.size();) {
    if (subs.size() - at < 2 || subs[at + 1] < 2 || subs[at + 1] > subs.size() - at) return;
    at += subs[at + 1];
  }
  for (size_t at = 0; at < subs.size(); at += subs[at + 1]) {
    const Bytes v = subs.subspan(at + 2, subs[at + 1] - 2);
    if (subs[at] == kGroupAttribute) group.state(v);
    if (subs[at] == kShellAttribute) shell.state(v);
  }
}

}  // namespace

bool message_authenticator_required() noexcept {
  return g_signature_required.load(std::memory_order_relaxed);
}

void set_message_authenticator_required(bool required) noexcept {
  g_signature_required.store(required, std::memory_order_relaxed);
}

std::optional<Reply> check_reply(Bytes datagram, const Request& request,
                                 std::string_view secret) noexcept {
  if (datagram.size() < kHeaderSize) return std::nullopt;
  const size_t length = size_t{datagram[2]} << 8 | datagram[3];
  // Bytes past Length are padding (RFC 2865 section 3) and are not read.
  if (length < kHeaderSize || length > kMaxPacketSize || length > datagram.size())
    return std::nullopt;
  const Bytes packet = datagram.first(length);
  const uint8_t code = packet[0];
  if (packet[1] != request.id()) return std::nullopt;
  if (code != kAccessAccept && code != kAccessReject && code != kAccessChallenge)
    return std::nullopt;

  // The attributes tile the packet exactly; at most one Message-Authenticator
  // and no Proxy-State. A Proxy-State is where a chosen-prefix collision of
  // the Response Authenticator hides its bytes, and one this client never
  // sent has no business in its reply.
  size_t signature_at = 0;
  for (size_t at = kHeaderSize; at < length;) {
    if (length - at < 2 || packet[at + 1] < 2 || packet[at + 1] > length - at) return std::nullopt;
    if (packet[at] == kProxyState) return std::nullopt;
    if (packet[at] == kMessageAuthenticator) {
      if (signature_at || packet[at + 1] != 2 + sizeof(Digest)) return std::nullopt;
      signature_at = at + 2;
    }
    at += packet[at + 1];
  }

  const Bytes request_authenticator(request.authenticator(), kAuthenticatorSize);
  const Bytes attributes = packet.subspan(kHeaderSize);
  // The Response Authenticator alone is MD5 over bytes a forger can partly
  // choose; the HMAC of the Message-Authenticator is what holds.
  if (!signature_at && message_authenticator_required()) return std::nullopt;
  if (signature_at) {
    // Signed over the reply with the Request Authenticator in its place and
    // the signature itself zero (RFC 3579 section 3.2).
    std::array<uint8_t, kMaxPacketSize> copy;
    std::memcpy(copy.data(), packet.data(), length);
    std::memcpy(copy.data() + 4, request_authenticator.data(), kAuthenticatorSize);
    std::memset(copy.data() + signature_at, 0, sizeof(Digest));
    const Digest mac = hmac_md5(bytes_of(secret), Bytes(copy.data(), length));
    if (!same_digest(mac.data(), packet.data() + signature_at)) return std::nullopt;
  }
  const Digest expected =
      md5({packet.first(4), request_authenticator, attributes, bytes_of(secret)});
  if (!same_digest(expected.data(), packet.data() + 4)) return std::nullopt;

  Reply reply;
  reply.code = code;
  // The signature is the packet's, not part of what the server says.
  reply.has_attributes = length - kHeaderSize > (signature_at ? 2 + sizeof(Digest) : 0);
  if (code != kAccessAccept) return reply;
  VendorValue group, shell;
  for (size_t at = kHeaderSize; at < length; at += packet[at + 1]) {
    if (packet[at] == kVendorSpecific)
      read_vendor_specific(packet.subspan(at + 2, packet[at + 1] - 2), group, shell);
  }
  reply.group = group.result();
  reply.shell = shell.result();
  return reply;
}

}  // namespace quorlan::auth::radius
