// The Access-Request: its attributes, the hidden User-Password and the
// Message-Authenticator that signs the whole packet.
#include <string.h>

#include <algorithm>
#include <cstring>

#include "auth/radius_internal.h"

namespace quorlan::auth::radius {

namespace {

constexpr uint32_t kAuthenticateOnly = 8;  // Service-Type

// Appends attributes to a request; `ok` turns false once one does not fit.
class Writer {
 public:
  explicit Writer(Request& r) : r_(r) { r_.size = kHeaderSize; }

  // Room for an attribute of `length` value bytes; null when there is none.
  uint8_t* add(uint8_t type, size_t length) {
    if (!ok || length > kMaxAttributeValue || r_.size + 2 + length > r_.bytes.size()) {
      ok = false;
      return nullptr;
    }
    uint8_t* at = r_.bytes.data() + r_.size;
    at[0] = type;
    at[1] = static_cast<uint8_t>(2 + length);
    r_.size += 2 + length;
    return at + 2;
  }
  void add(uint8_t type, Bytes value) {
    if (uint8_t* at = add(type, value.size()); at && !value.empty())
      std::memcpy(at, value.data(), value.size());
  }
  void add_integer(uint8_t type, uint32_t value) {
    const uint8_t big_endian[4] = {static_cast<uint8_t>(value >> 24),
                                   static_cast<uint8_t>(value >> 16),
                                   static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    add(type, Bytes(big_endian));
  }

  bool ok = true;

 private:
  Request& r_;
};

// User-Password as RFC 2865 hides it: the password padded with NULs to whole
// 16-byte blocks, each XORed with MD5(secret + the previous hidden block),
// the Request Authenticator standing before the first.
void hide_password(uint8_t* out, size_t hidden_size, std::string_view password,
                   std::string_view secret, const uint8_t* authenticator) {
  std::fill_n(out, hidden_size, 0);
  if (!password.empty()) std::memcpy(out, password.data(), password.size());
  const uint8_t* previous = authenticator;
  for (size_t block = 0; block < hidden_size; block += kPasswordBlock) {
    Digest pad = md5({bytes_of(secret), Bytes(previous, kAuthenticatorSize)});
    for (size_t i = 0; i < kPasswordBlock; ++i) out[block + i] ^= pad[i];
    explicit_bzero(pad.data(), pad.size());
    previous = out + block;
  }
}

}  // namespace

Request::~Request() { explicit_bzero(bytes.data(), bytes.size()); }

bool build_request(Request& out, uint8_t id, const uint8_t* authenticator,
                   const RequestFields& fields, std::string_view secret) noexcept {
  const size_t hidden_size =
      std::max(kPasswordBlock,
               (fields.password.size() + kPasswordBlock - 1) / kPasswordBlock * kPasswordBlock);
  const bool nas_ok = fields.nas_address.empty() || fields.nas_address.size() == 4 ||
                      fields.nas_address.size() == 16;
  if (fields.user_name.empty() || fields.user_name.size() > kMaxAttributeValue ||
      hidden_size > kMaxHiddenPassword || !nas_ok) {
    out.size = 0;
    return false;
  }

  out.bytes[0] = kAccessRequest;
  out.bytes[1] = id;
  std::memcpy(out.bytes.data() + 4, authenticator, kAuthenticatorSize);
  Writer w(out);
  // First, so that a server reads the signature before anything it covers;
  // zero until the packet is complete.
  uint8_t* signature = w.add(kMessageAuthenticator, sizeof(Digest));
  if (signature) std::fill_n(signature, sizeof(Digest), 0);
  w.add(kUserName, bytes_of(fields.user_name));
  if (uint8_t* hidden = w.add(kUserPassword, hidden_size))
    hide_password(hidden, hidden_size, fields.password, secret, authenticator);
  w.add_integer(kServiceType, kAuthenticateOnly);
  w.add_integer(kNasPort, 0);
  if (!fields.nas_address.empty())
    w.add(fields.nas_address.size() == 4 ? kNasIpAddress : kNasIpv6Address, fields.nas_address);
  if (!w.ok) {
    explicit_bzero(out.bytes.data(), out.bytes.size());
    out.size = 0;
    return false;
  }
  out.bytes[2] = static_cast<uint8_t>(out.size >> 8);
  out.bytes[3] = static_cast<uint8_t>(out.size);
  const Digest mac = hmac_md5(bytes_of(secret), out.packet());
  std::memcpy(signature, mac.data(), mac.size());
  return true;
}

}  // namespace quorlan::auth::radius
