/*
 * Checks Base64Encode against fixed pairs covering each padding length, bytes above 0x7f and the
 * zero byte, then checks that long output stays on one line.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "protocol/Base64.h"

namespace {

TEST(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  // Held as std::string so that the zero byte in the last case counts: 4 bytes give 8 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"user:pass", "dXNlcjpwYXNz"},
      {"a:", "YTo="},
      {":b", "OmI="},
      // Code page 932 bytes are encoded as they are.
      {"\x83\x65\x81\x5b\x83\x55:\x83\x70\x83\x58", "g2WBW4NVOoNwg1g="},
      // Bytes that use '+' and '/', and the zero byte.
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64Encode(bytes), encoded) << bytes;
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
  // 300 bytes make 100 groups of three, each giving four characters: 400 with no padding.
  const std::string encoded = Base64Encode(std::string(300, 'x'));
  EXPECT_EQ(encoded.size(), 400u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
