// The digest the driver puts into its marks and the checker compares: a
// 64-bit FNV-1a of the file's bytes in 16 hex digits. It tells versions of a
// file apart; nobody chooses the contents to collide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace powercut {

inline std::string digest(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace powercut
