// The cipher of the stored SMTP password: a byte-wise XOR with a key whose
// index follows the text's index, shifted by one so that ASCII text with an
// ASCII key never enciphers to a zero byte.
#include <cstring>

#include "notify/notify_internal.h"
#include "quorlan/notify.h"

namespace quorlan::notify {

namespace {

// enc_dec's key buffer holds 63 characters and a NUL.
constexpr size_t kEncDecKeyMax = 63;

}  // namespace

void cipher(unsigned char* text, size_t len, const unsigned char* key, size_t key_len,
            int mode) noexcept {
  for (size_t i = 0; i < len; ++i) {
    unsigned char k = i < key_len ? key[i] : 0;
    text[i] = mode == 0 ? static_cast<unsigned char>((text[i] ^ k) + 1)
                        : static_cast<unsigned char>((text[i] - 1) ^ k);
  }
}

}  // namespace quorlan::notify

using quorlan::notify::cipher;

extern "C" int serEncrypt(char* text, const char* key, int mode) noexcept {
  if (!text || !key) return -1;
  // The length is taken once: a zero byte made on the way does not end the work.
  cipher(reinterpret_cast<unsigned char*>(text), std::strlen(text),
         reinterpret_cast<const unsigned char*>(key), std::strlen(key), mode);
  return 0;
}

extern "C" int enc_dec(char* text, int mode, const char* key) noexcept {
  if (!text || !key) return -1;
  cipher(reinterpret_cast<unsigned char*>(text), std::strlen(text),
         reinterpret_cast<const unsigned char*>(key), strnlen(key, quorlan::notify::kEncDecKeyMax),
         mode);
  return 0;
}
