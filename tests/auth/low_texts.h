// Texts at addresses below 4 GiB, as the 32-bit text fields of an
// AuthSettings record need them, for settings that live outside the
// shared segment.
#pragma once

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "quorlan/auth.h"
#include "quorlan/shm.h"
#include "tests/support/low_memory.h"

namespace accounts_test {

class LowTexts {
 public:
  LowTexts() {
    base_ = static_cast<char*>(qtest::map_below_4gib(kSize));
    if (base_ == MAP_FAILED) throw std::runtime_error("mmap below 4 GiB");
  }
  ~LowTexts() { ::munmap(base_, kSize); }
  LowTexts(const LowTexts&) = delete;
  LowTexts& operator=(const LowTexts&) = delete;

  // A copy of `text` in a buffer of `room` bytes (at least its length + 1).
  quorlan_addr_t add(const std::string& text, size_t room = 0) {
    if (room < text.size() + 1) room = text.size() + 1;
    if (used_ + room > kSize) throw std::runtime_error("LowTexts full");
    char* at = base_ + used_;
    std::memcpy(at, text.c_str(), text.size() + 1);
    used_ += (room + 15) & ~size_t{15};
    return quorlan_addr(at);
  }
  static const char* text(quorlan_addr_t a) { return static_cast<const char*>(quorlan_ptr(a)); }

 private:
  static constexpr size_t kSize = 1 << 20;
  char* base_ = nullptr;
  size_t used_ = 0;
};

// The authentication setting the PAM golden files were made from, with its
// texts in `texts`; `secret` may be replaced to test what a secret does.
inline AuthSettings example_setting(LowTexts& texts, int32_t code,
                                    const std::string& secret = "s3cr3t") {
  AuthSettings a{};
  a.auth_type = code;
  a.auth_server1 = texts.add("radius1.example");
  a.auth_server2 = texts.add("10.0.0.2", 151);
  a.secret = texts.add(secret);
  a.timeout = 5;
  a.retry = 3;
  a.auth_realm1 = texts.add("EXAMPLE.ORG");
  a.auth_realm2 = texts.add("EXAMPLE.NET");
  a.ldap_search_base = texts.add("dc=example,dc=org");
  return a;
}

}  // namespace accounts_test
