// The stored-password cipher (serEncrypt, enc_dec) on texts and keys of any
// length and content, each in a heap block of exactly its size: the result
// matches the cipher's byte rule, nothing past the text's terminator or the
// key's 63rd byte is touched, and deciphering gives the text back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "quorlan/notify.h"

namespace {

constexpr size_t kEncDecKey = 63;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cipher: %s\n", what);
  __builtin_trap();
}

std::unique_ptr<char[]> block(const std::string& s, bool terminated) {
  auto p = std::make_unique<char[]>(s.size() + terminated);
  std::memcpy(p.get(), s.data(), s.size());
  if (terminated) p[s.size()] = '\0';
  return p;
}

// The byte rule over the whole of `text`, key positions past `key` zero.
std::string rule(std::string text, const std::string& key, int mode) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto t = static_cast<unsigned char>(text[i]);
    auto k = static_cast<unsigned char>(i < key.size() ? key[i] : 0);
    text[i] = static_cast<char>(mode == 0 ? (t ^ k) + 1 : (t - 1) ^ k);
  }
  return text;
}

bool ascii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 127) return false;
  return true;
}

using Cipher = std::string (*)(const std::string& text, const std::string& key, int mode);

// Runs the library call on exact blocks and checks the terminator stayed.
std::string ser_encrypt(const std::string& text, const std::string& key, int mode) {
  auto t = block(text, true);
  auto k = block(key, true);
  if (serEncrypt(t.get(), k.get(), mode) != 0) fail("serEncrypt refused");
  if (t[text.size()] != '\0') fail("serEncrypt wrote over the terminator");
  return std::string(t.get(), text.size());
}

std::string enc_dec_call(const std::string& text, const std::string& key, int mode) {
  auto t = block(text, true);
  // A key of 63 characters or more is handed over as a 63-byte field
  // without a terminator: enc_dec reads no further.
  const bool field = key.size() >= kEncDecKey;
  auto k = block(field ? key.substr(0, kEncDecKey) : key, !field);
  if (enc_dec(t.get(), mode, k.get()) != 0) fail("enc_dec refused");
  if (t[text.size()] != '\0') fail("enc_dec wrote over the terminator");
  return std::string(t.get(), text.size());
}

void check(Cipher call, const std::string& text, const std::string& key, int mode,
           const std::string& used_key) {
  const std::string out = call(text, key, mode);
  if (out != rule(text, used_key, mode)) fail("bytes differ from the cipher rule");
  if (mode != 0) return;
  // ASCII text under an ASCII key never enciphers to a zero byte.
  const bool has_zero = out.find('\0') != std::string::npos;
  if (ascii(text) && ascii(used_key) && has_zero) fail("ASCII enciphered to a zero byte");
  if (!has_zero && call(out, key, 1) != text) fail("deciphering does not give the text back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int mode = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int>();
  std::string key = in.ConsumeRandomLengthString(200);
  key.resize(strnlen(key.c_str(), key.size()));
  std::string text = in.ConsumeRemainingBytesAsString();
  text.resize(strnlen(text.c_str(), text.size()));

  check(ser_encrypt, text, key, mode, key);
  check(enc_dec_call, text, key, mode, key.substr(0, kEncDecKey));

  char word[] = "x";
  if (serEncrypt(nullptr, "k", 0) != -1 || serEncrypt(word, nullptr, 0) != -1 ||
      enc_dec(nullptr, 0, "k") != -1 || enc_dec(word, 0, nullptr) != -1)
    fail("a null pointer was not refused");
  if (word[0] != 'x') fail("a refused call changed the text");
  return 0;
}
