/*
 * Checks how itoa turns a number into decimal text and how append_list_no inserts a number behind
 * a "*" of a key, in place. Tables pair inputs with expected results, both ordinary ones and those
 * at the limits. A refused insertion must return -1 and leave the key as it was. A key with two
 * markers is completed by two calls on the same buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorlan/conf.h"

namespace {

TEST(Itoa, Decimal) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {10, "10"},
               {100, "100"},
               {1005, "1005"},
               {10000, "10000"},
               {65535, "65535"},
               {99999, "99999"},
               {-5, "0"},
               {123456, "123456"},
               {2147483647, "999999999"}};
  for (const auto& c : cases) {
    // Ten bytes hold nine digits and the NUL, so the ten-digit 2147483647 is expected as nine
    // nines.
    char buf[10];
    EXPECT_EQ(itoa(c.value, buf), 0);
    EXPECT_STREQ(buf, c.text) << c.value;
  }
}

TEST(AppendListNo, Markers) {
  const struct {
    const char* key;
    int number, marker, rc;
    const char* after;
  } cases[] = {
      {"sensor->configuration->user*->name", 12, 0, 0, "sensor->configuration->user*12->name"},
      {"sensor->configuration->user*->name", 100, 0, -1, "sensor->configuration->user*->name"},
      {"sensor->configuration->user*->name", 1, 1, -1, "sensor->configuration->user*->name"},
      {"system->group*->user*->username", 3, 0, 0, "system->group*3->user*->username"},
      {"system->group*->user*->username", 5, 1, 0, "system->group*->user*5->username"},
      {"*abc*", 4, 0, 0, "*abc*4"},  // a "*" in the first byte is not a marker
      {"g*7->x", 1, 0, 0, "g*17->x"},
      {"", 1, 0, -1, ""},
  };
  for (const auto& c : cases) {
    char key[128];
    std::strcpy(key, c.key);
    EXPECT_EQ(append_list_no(key, static_cast<uint8_t>(c.number), static_cast<uint8_t>(c.marker)),
              c.rc)
        << c.key;
    EXPECT_STREQ(key, c.after);
  }
  char key[128] = "system->group*->user*->username";
  ASSERT_EQ(append_list_no(key, 3, 0), 0);
  // Marker 1 still means the second "*" after the first has received its number.
  ASSERT_EQ(append_list_no(key, 5, 1), 0);
  EXPECT_STREQ(key, "system->group*3->user*5->username");
}

TEST(AppendListNo, LongKeys) {
  // The first key has 2 + 107 = 109 characters and grows to 111; the second has 110 and is
  // refused, although its 112 would fit the 128-byte buffer.
  std::string k109 = "a*" + std::string(107, 'x');
  char key[128];
  std::strcpy(key, k109.c_str());
  EXPECT_EQ(append_list_no(key, 42, 0), 0);
  EXPECT_EQ(std::string(key), "a*42" + std::string(107, 'x'));
  std::string k110 = "a*" + std::string(108, 'x');
  std::strcpy(key, k110.c_str());
  EXPECT_EQ(append_list_no(key, 42, 0), -1);
  EXPECT_EQ(std::string(key), k110);
}

}  // namespace
