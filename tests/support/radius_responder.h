// A RADIUS responder of the tests' own on ADDRESS:1812 of the sandbox's
// loopback: it answers every Access-Request with the datagrams a script
// makes for it, honest or forged, from its own port or from elsewhere. The
// signing here is written apart from the library's, so that the two check
// each other.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace qtest {

using Octets = std::vector<uint8_t>;

struct RadiusRequest {
  uint8_t id = 0;
  Octets authenticator;  // 16 bytes
  Octets packet;
};

struct RadiusDatagram {
  enum Source { kServer, kOtherPort, kOtherAddress };
  Octets bytes;
  Source source = kServer;
};

// A reply as a script wants it, honest unless told otherwise.
struct ReplySpec {
  uint8_t code = 2;                    // Access-Accept
  Octets attributes;                   // the attribute bytes, as they stand
  std::string secret;                  // the secret it is signed with
  int id_offset = 0;                   // added to the request's identifier
  bool message_authenticator = false;  // a signed one before the attributes
  bool flip_message_authenticator = false;
  bool flip_authenticator = false;  // one bit of the Response Authenticator
  std::optional<uint16_t> length;   // the Length field (signed as it stands)
  size_t cut = 0;                   // bytes dropped from the end once signed
  Octets padding;                   // bytes after the packet
};

Octets make_reply(const RadiusRequest& request, const ReplySpec& spec);

// Attribute bytes for ReplySpec::attributes.
Octets attribute(uint8_t type, const Octets& value);
Octets integer(uint32_t value);  // 4 bytes, network order
Octets text(const std::string& value);
// A Vendor-Specific attribute holding one sub-attribute.
Octets vendor_attribute(uint32_t vendor, uint8_t type, const Octets& value);
Octets operator+(Octets a, const Octets& b);

class RadiusResponder {
 public:
  using Script = std::function<std::vector<RadiusDatagram>(const RadiusRequest&)>;
  RadiusResponder(const std::string& address, Script script);
  ~RadiusResponder();
  RadiusResponder(const RadiusResponder&) = delete;
  RadiusResponder& operator=(const RadiusResponder&) = delete;

  // Every request received, in order.
  std::vector<RadiusRequest> requests() const;

 private:
  void serve();

  std::string address_;
  Script script_;
  quorlan::base::unique_fd fd_;
  quorlan::base::unique_fd other_port_fd_;
  quorlan::base::unique_fd other_address_fd_;
  quorlan::base::unique_fd stop_fd_;
  mutable std::mutex mutex_;
  std::vector<RadiusRequest> requests_;
  std::thread thread_;
};

}  // namespace qtest
