// The stored SMTP password cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "build_config.h"
#include "quorlan/notify.h"

namespace {

std::string run(int (*fn)(std::string&, int, const char*), std::string text, int mode,
                const char* key) {
  fn(text, mode, key);
  return text;
}

int ser(std::string& t, int mode, const char* key) { return serEncrypt(t.data(), key, mode); }
int ed(std::string& t, int mode, const char* key) { return enc_dec(t.data(), mode, key); }

TEST(Cipher, KnownBytes) {
  // 'A' ^ 'q' = 0x30, plus one: '1'; and back.
  EXPECT_EQ(run(ser, "A", 0, "q"), "1");
  EXPECT_EQ(run(ser, "1", 1, "q"), "A");
  EXPECT_EQ(run(ed, "A", 0, "q"), "1");
  // A key byte equal to the text byte: (x ^ x) + 1 is 1, and (1 - 1) ^ x is x.
  EXPECT_EQ(run(ser, "a", 0, "a"), "\x01");
  EXPECT_EQ(run(ser, "\x01", 1, "a"), "a");
}

TEST(Cipher, RoundTripsAsciiText) {
  const char* texts[] = {"",
                         "s",
                         "secret",
                         "P@ss w0rd!~ \"'\\",
                         "exactly18charsXXXX",
                         "longer than the eighteen letters of the key"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const bool empty = std::strlen(t) == 0;
    for (auto fn : {ser, ed}) {
      std::string enc = run(fn, t, 0, QUORLAN_SMTP_KEY "padding-for-serEncrypt-long-texts");
      EXPECT_TRUE(empty || enc != t);
      EXPECT_EQ(enc.find('\0'), std::string::npos) << "ASCII never enciphers to a zero byte";
      EXPECT_EQ(run(fn, enc, 7, QUORLAN_SMTP_KEY "padding-for-serEncrypt-long-texts"), t)
          << "any non-zero mode deciphers";
    }
  }
}

TEST(Cipher, ZeroByteMadeOnTheWayDoesNotShortenTheWork) {
  // (0x9e ^ 'a') + 1 wraps to 0; the next byte is still enciphered.
  std::string t =
      "\x9e"
      "A";
  EXPECT_EQ(serEncrypt(t.data(), "aq", 0), 0);
  EXPECT_EQ(t[0], '\0');
  EXPECT_EQ(t[1], '1');
}

TEST(Cipher, PositionsPastTheKeyAreShiftedByOne) {
  // serEncrypt with a key shorter than the text reads no byte past the key
  // (an exactly sized heap copy lets the sanitizer see it).
  auto key = std::make_unique<char[]>(3);
  std::memcpy(key.get(), "xy", 3);
  std::string t = "abcdef";
  serEncrypt(t.data(), key.get(), 0);
  EXPECT_EQ(t.substr(2), "defg");
  serEncrypt(t.data(), key.get(), 1);
  EXPECT_EQ(t, "abcdef");
  EXPECT_EQ(run(ed, "abcdef", 0, "xy").substr(2), "defg");
}

TEST(Cipher, EncDecTakesTextsOfAnyLength) {
  // A text far past the 64-byte work area and a key past 63 characters:
  // nothing is written outside the text, key positions from 63 on count as
  // zero, and the text round-trips.
  const std::string key(100, 'k');
  auto text = std::make_unique<char[]>(201);
  std::memset(text.get(), 'p', 200);
  text[200] = '\0';
  EXPECT_EQ(enc_dec(text.get(), 0, key.c_str()), 0);
  EXPECT_EQ(text[0], static_cast<char>(('p' ^ 'k') + 1));
  EXPECT_EQ(text[62], static_cast<char>(('p' ^ 'k') + 1));
  EXPECT_EQ(text[63], 'q');
  EXPECT_EQ(text[199], 'q');
  EXPECT_EQ(text[200], '\0');
  EXPECT_EQ(enc_dec(text.get(), 1, key.c_str()), 0);
  EXPECT_EQ(std::string(text.get()), std::string(200, 'p'));
}

TEST(Cipher, NullArguments) {
  char t[] = "x";
  EXPECT_EQ(serEncrypt(nullptr, "k", 0), -1);
  EXPECT_EQ(serEncrypt(t, nullptr, 0), -1);
  EXPECT_EQ(enc_dec(nullptr, 0, "k"), -1);
  EXPECT_EQ(enc_dec(t, 0, nullptr), -1);
  EXPECT_STREQ(t, "x");
}

}  // namespace
