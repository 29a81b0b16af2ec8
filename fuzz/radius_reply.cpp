// The checks and the reading of a RADIUS reply (check_reply), on datagrams
// of any shape. Random bytes almost never carry a valid signature, so the
// first input byte may ask for the datagram to be signed for the request
// first (its identifier set, its Message-Authenticator and Response
// Authenticator computed over it as it stands): then the attribute walk and
// the vendor values are reached too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "auth/radius_internal.h"

namespace {

using namespace quorlan::auth::radius;

constexpr std::string_view kSecret = "fuzz-secret";
constexpr uint8_t kSign = 1;
constexpr uint8_t kSignMessageAuthenticator = 2;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "radius_reply: %s\n", what);
  __builtin_trap();
}

const Request& request() {
  static Request r;
  if (r.size == 0) {
    const uint8_t authenticator[kAuthenticatorSize] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                       9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t nas[4] = {127, 0, 0, 1};
    if (!build_request(r, 42, authenticator, {"user", "password", Bytes(nas)}, kSecret))
      fail("the fixed request does not build");
  }
  return r;
}

// The offset of the value of the first Message-Authenticator among the
// attributes of `p[0, length)`, or 0.
size_t signature_at(const std::vector<uint8_t>& p, size_t length) {
  for (size_t at = kHeaderSize; at + 2 <= length && p[at + 1] >= 2; at += p[at + 1])
    if (p[at] == kMessageAuthenticator && p[at + 1] == 18 && at + 18 <= length) return at + 2;
  return 0;
}

void sign(std::vector<uint8_t>& p, bool message_authenticator) {
  const Request& r = request();
  p[1] = r.id();
  const size_t length = std::min<size_t>(size_t{p[2]} << 8 | p[3], p.size());
  if (length < kHeaderSize) return;
  std::memcpy(p.data() + 4, r.authenticator(), kAuthenticatorSize);
  if (size_t at = message_authenticator ? signature_at(p, length) : 0) {
    std::memset(p.data() + at, 0, sizeof(Digest));
    const Digest mac = hmac_md5(bytes_of(kSecret), Bytes(p.data(), length));
    std::memcpy(p.data() + at, mac.data(), mac.size());
  }
  const Digest d = md5({Bytes(p.data(), 4), Bytes(r.authenticator(), kAuthenticatorSize),
                        Bytes(p.data() + kHeaderSize, length - kHeaderSize), bytes_of(kSecret)});
  std::memcpy(p.data() + 4, d.data(), d.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  // The datagram in a buffer of its own size, so that any read past it stops the run.
  std::vector<uint8_t> datagram(data + 1, data + size);
  if ((flags & kSign) && datagram.size() >= kHeaderSize)
    sign(datagram, flags & kSignMessageAuthenticator);

  const auto reply = check_reply(Bytes(datagram.data(), datagram.size()), request(), kSecret);
  if (!reply) return 0;
  const size_t length = size_t{datagram[2]} << 8 | datagram[3];
  if (datagram.size() < kHeaderSize || length < kHeaderSize || length > datagram.size() ||
      length > kMaxPacketSize)
    fail("a reply outside its own Length was believed");
  if (datagram[1] != request().id()) fail("a reply to another identifier was believed");
  if (reply->code != kAccessAccept && reply->code != kAccessReject &&
      reply->code != kAccessChallenge)
    fail("a reply of another code was believed");
  if (reply->code != kAccessAccept && (reply->group || reply->shell))
    fail("vendor values read from a reply that is not an Access-Accept");
  int signatures = 0, others = 0;
  for (size_t at = kHeaderSize; at < length; at += datagram[at + 1]) {
    if (datagram[at] == kProxyState) fail("a reply with a Proxy-State was believed");
    signatures += datagram[at] == kMessageAuthenticator;
    others += datagram[at] != kMessageAuthenticator;
  }
  if (reply->has_attributes != (others > 0)) fail("attributes miscounted");
  if (signatures > 1) fail("a reply with two Message-Authenticators was believed");
  if (signatures == 0 && message_authenticator_required())
    fail("a reply without a Message-Authenticator was believed");
  return 0;
}
