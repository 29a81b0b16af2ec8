// What the RADIUS login files share: the packet format of the exchange with
// a server, the checks a reply must pass, and the login's records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "quorlan/auth.h"

namespace quorlan::auth {

// The record an accepted login fills and hands to the account creation.
struct RemoteUser {
  char login_name[256];
  char login_password[256];
  char group_code[32];  // decimal text of vendor attribute 100, "" when absent
  char shell_code[32];  // decimal text of vendor attribute 101, "" when absent
};

// Vendor attributes of the appliance's maker in an Access-Accept.
inline constexpr int kGroupAttribute = 100;
inline constexpr int kShellAttribute = 101;

// The results of one attempt, with the numbers radius_login's callers have
// always been given.
enum RadiusResult : int {
  kRadiusFailed = -1,     // no request could be sent (setup, an unknown server)
  kRadiusAccepted = 0,    // a verified Access-Accept
  kRadiusTimedOut = 1,    // no acceptable reply in time
  kRadiusRejected = 2,    // a verified Access-Reject
  kRadiusChallenged = 3,  // a verified Access-Challenge, which this login cannot answer
};

// radius_login with a default realm set in the client (null: none), as an
// appliance whose client configuration names one sees it.
int radius_login_realm(const char* user, const char* password, const RadiusServerSettings* settings,
                       const char* default_realm) noexcept;

namespace radius {

// The servers' UDP port, fixed.
inline constexpr char kServerPort[] = "1812";
inline constexpr size_t kHeaderSize = 20;
inline constexpr size_t kMaxPacketSize = 4096;
inline constexpr size_t kAuthenticatorSize = 16;
inline constexpr size_t kMaxAttributeValue = 253;
// A hidden User-Password is a whole number of 16-byte blocks, at most 128.
inline constexpr size_t kPasswordBlock = 16;
inline constexpr size_t kMaxHiddenPassword = 128;

enum Code : uint8_t {
  kAccessRequest = 1,
  kAccessAccept = 2,
  kAccessReject = 3,
  kAccessChallenge = 11,
};

enum Attribute : uint8_t {
  kUserName = 1,
  kUserPassword = 2,
  kNasIpAddress = 4,
  kNasPort = 5,
  kServiceType = 6,
  kVendorSpecific = 26,
  kProxyState = 33,
  kMessageAuthenticator = 80,
  kNasIpv6Address = 95,
};

using Digest = std::array<uint8_t, 16>;
using Bytes = std::span<const uint8_t>;

// ---- cryptography (radius_crypto.cpp) -------------------------------------

// MD5 of the pieces one after another.
Digest md5(std::initializer_list<Bytes> pieces) noexcept;
// HMAC-MD5 of `data` keyed with `key`.
Digest hmac_md5(Bytes key, Bytes data) noexcept;
// Compares 16 bytes in a time that does not depend on where they differ.
bool same_digest(const uint8_t* a, const uint8_t* b) noexcept;
// `size` bytes of the kernel's random generator; false when it cannot be read.
bool random_bytes(uint8_t* out, size_t size) noexcept;

inline Bytes bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// ---- the Access-Request (radius_request.cpp) ------------------------------

// What one Access-Request carries besides its fixed attributes.
struct RequestFields {
  std::string_view user_name;  // 1 to 253 bytes
  std::string_view password;   // at most 128 bytes
  Bytes nas_address;           // 4 (IPv4) or 16 (IPv6) bytes, or none
};

// An Access-Request as it goes out, and so what its reply is checked against.
// The bytes are wiped when it goes: they hold the hidden password.
struct Request {
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();
  uint8_t id() const noexcept { return bytes[1]; }
  const uint8_t* authenticator() const noexcept { return bytes.data() + 4; }
  Bytes packet() const noexcept { return {bytes.data(), size}; }

  std::array<uint8_t, kMaxPacketSize> bytes{};
  size_t size = 0;
};

// Builds the Access-Request with identifier `id` and Request Authenticator
// `authenticator`: Message-Authenticator, User-Name, the hidden
// User-Password, Service-Type Authenticate-Only, NAS-Port 0 and the NAS
// address. False, with `out` empty, when a field does not fit.
bool build_request(Request& out, uint8_t id, const uint8_t* authenticator,
                   const RequestFields& fields, std::string_view secret) noexcept;

// ---- the reply (radius_reply.cpp) -----------------------------------------

// What a verified reply says. The vendor values are read from an
// Access-Accept only, and only when the reply carries the attribute exactly
// once, as an integer of 4 bytes of the maker's vendor number.
struct Reply {
  uint8_t code = 0;
  bool has_attributes = false;  // any besides the Message-Authenticator
  std::optional<uint32_t> group;
  std::optional<uint32_t> shell;
};

// The reply `datagram` says, when it answers `request` and is signed with
// `secret`; nullopt for a datagram to drop: a Length outside 20 to 4096 or
// past the datagram's end, another identifier, attributes that do not tile
// the packet, a code other than Accept, Reject or Challenge, a Proxy-State
// (this client sends none, so one in a reply was put there by someone
// else), a wrong Message-Authenticator or Response Authenticator, and, while
// message_authenticator_required(), a reply without a Message-Authenticator.
std::optional<Reply> check_reply(Bytes datagram, const Request& request,
                                 std::string_view secret) noexcept;

// Whether check_reply drops a reply that carries no Message-Authenticator:
// the build setting QUORLAN_RADIUS_REQUIRE_MESSAGE_AUTHENTICATOR, unless
// changed for this process. The switch is internal to the library (not
// exported): the tests turn it to check both builds in one.
bool message_authenticator_required() noexcept;
void set_message_authenticator_required(bool required) noexcept;

// ---- the exchange with one server (radius_exchange.cpp) -------------------

struct Exchange {
  int result = kRadiusFailed;
  Reply reply;  // when the result is accepted, rejected or challenged
};

// Sends an Access-Request for `fields` (its NAS address is the local one) to
// `server`:1812 and waits `timeout_seconds` for the reply, twice: the second
// time with the same request. Datagrams from anywhere but the server's own
// address and port, and replies check_reply drops, do not end the wait.
Exchange exchange(const char* server, const RequestFields& fields, std::string_view secret,
                  unsigned timeout_seconds) noexcept;

}  // namespace radius

}  // namespace quorlan::auth
