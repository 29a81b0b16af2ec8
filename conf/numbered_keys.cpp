// itoa and append_list_no: the two routines every numbered key and file
// name of the configuration store is built with, and the store's own
// builders over them.
#include <cstring>

#include "conf/numbered_names.h"
#include "quorlan/conf.h"

namespace {

// Keys of up to this many characters are filled in.
constexpr size_t kMaxKey = 109;

}  // namespace

extern "C" {

int itoa(int value, char* text) noexcept {
  // The library passes 0..99999. Anything else still fits the smallest
  // caller buffer (10 bytes): negatives read as 0, the top is clamped.
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  if (v > 999999999u) v = 999999999u;
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return 0;
}

int append_list_no(char* key, uint8_t number, uint8_t marker) noexcept {
  if (number >= 100) return -1;
  size_t len = strnlen(key, kMaxKey + 1);
  if (len == 0 || len > kMaxKey) return -1;
  // The marker-th "*" after the first character.
  char* star = key;
  for (int i = 0; i <= marker; ++i) {
    star =
        static_cast<char*>(std::memchr(star + 1, '*', len - static_cast<size_t>(star + 1 - key)));
    if (!star) return -1;
  }
  char digits[4];
  itoa(number, digits);
  size_t nd = std::strlen(digits);
  char* after = star + 1;
  size_t tail = len - static_cast<size_t>(after - key);
  std::memmove(after + nd, after, tail + 1);  // the NUL moves too
  std::memcpy(after, digits, nd);
  return 0;
}

}  // extern "C"

namespace quorlan::conf {

std::string numbered(std::string_view key, int number) {
  char digits[12];
  ::itoa(number, digits);
  std::string name;
  name.reserve(key.size() + std::strlen(digits));
  name.append(key).append(digits);
  return name;
}

std::string filled(std::string_view key, int number, int marker) {
  if (number < 0 || number > 99 || marker < 0 || marker > 255) return std::string();
  std::string name(key);
  name.resize(name.size() + 2);  // room for two digits; the NUL is the string's own
  if (::append_list_no(name.data(), static_cast<uint8_t>(number), static_cast<uint8_t>(marker)) !=
      0)
    return std::string();
  name.resize(std::strlen(name.c_str()));
  return name;
}

std::string numbered_file(std::string_view root, std::string_view prefix, int number) {
  char digits[12];
  ::itoa(number, digits);
  std::string path;
  path.reserve(root.size() + prefix.size() + 12);
  path.append(root).append(prefix).append(digits).append(QUORLAN_CNF_EXTENSION);
  return path;
}

}  // namespace quorlan::conf
