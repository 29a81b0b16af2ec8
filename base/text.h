// Bounded text copies: the only way the library fills a caller's buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quorlan::base {

// Copies at most size - 1 bytes of `src` into `dst` and terminates it.
// Returns false when `src` had to be cut. size 0 writes nothing.
inline bool copy_text(char* dst, size_t size, std::string_view src) noexcept {
  if (size == 0) return src.empty();
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n) std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n == src.size();
}

// A NUL-terminated text as a view, or "" for null.
inline std::string_view view(const char* s) noexcept {
  return s ? std::string_view(s) : std::string_view();
}

}  // namespace quorlan::base
