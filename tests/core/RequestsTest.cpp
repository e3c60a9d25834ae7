/*
 * Pins the exact text of the requests to the server and how its integer replies are read. The
 * request tests compare finished texts row by row, so a changed name, parameter order or number
 * form shows up alone. A full address is the base text with a request text behind it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/Requests.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct TextCase {
  std::string actual;
  std::string expected;
};

// Nothing is checked or trimmed here: blanks, an empty host and a negative port go into the text
// as given, and a double-byte host keeps its bytes.
TEST(RequestsTest, BaseUrlKeepsHostAndWritesPortInDecimal) {
  const std::vector<TextCase> cases = {
      {Requests::BaseUrl("192.168.0.10", 40001), "http://192.168.0.10:40001/"},
      {Requests::BaseUrl("tv.local", 80), "http://tv.local:80/"},
      {Requests::BaseUrl(" tv ", -1), "http:// tv :-1/"},
      {Requests::BaseUrl("", 0), "http://:0/"},
      {Requests::BaseUrl("h", kMin), "http://h:-2147483648/"},
      {Requests::BaseUrl("\x83\x65\x83\x58\x83\x67", 40001),
       "http://\x83\x65\x83\x58\x83\x67:40001/"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RequestsTest, RequestTextsWriteSignedDecimals) {
  const std::vector<TextCase> cases = {
      {Requests::GetFileList(-1), "GetFileList?dir=-1"},
      {Requests::GetFileList(0), "GetFileList?dir=0"},
      {Requests::GetFileList(12), "GetFileList?dir=12"},
      {Requests::GetChannelList(0), "GetChannelList?space=0"},
      {Requests::GetChannelList(2), "GetChannelList?space=2"},
      {Requests::GetQualityList(), "GetQualityList"},
      {Requests::PlayTV(2, -1), "PlayTV?channel=2&quality=-1"},
      {Requests::PlayTV(kMax, kMin), "PlayTV?channel=2147483647&quality=-2147483648"},
      {Requests::GetFileLength(3), "GetFileLength?file=3"},
      {Requests::PlayFile(3, 1, 95), "PlayFile?file=3&quality=1&starttime=95"},
      {Requests::PlayFile(0, -1, -30), "PlayFile?file=0&quality=-1&starttime=-30"},
      {Requests::PlayFile(0, 0, 0), "PlayFile?file=0&quality=0&starttime=0"},
      {Requests::GetStreamURL(), "GetStreamURL"},
      {Requests::Stop(), "Stop"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RequestsTest, FullUrlIsBaseFollowedByRequest) {
  // The base ends with the slash and the request begins without one, so joining them gives exactly
  // one.
  EXPECT_EQ(Requests::BaseUrl("10.0.0.2", 40001) + Requests::GetFileList(-1),
            "http://10.0.0.2:40001/GetFileList?dir=-1");
}

struct IntegerCase {
  std::string body;
  int32_t expected;
};

TEST(RequestsReadIntegerReplyTest, ReadsWholeBodyOrGivesZero) {
  // Zero means both a real 0 and a body that is no number, so a caller cannot tell them apart.
  // $E10 and 0xE10 are 14 * 256 + 16 = 3600, and 2147483648, one past the largest, gives 0 instead
  // of wrapping. The last row passes its length, 5, because a plain literal would end at the NUL
  // and read as 3600.
  const std::vector<IntegerCase> cases = {
      {"3600", 3600},
      {"  3600", 3600},
      {"+3600", 3600},
      {"-5", -5},
      {"0", 0},
      {"$E10", 3600},
      {"0xE10", 3600},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      // The digits must run to the end of the body.
      {"3600\r\n", 0},
      {"3600\n", 0},
      {"3600 ", 0},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"36 00", 0},
      {"+", 0},
      {"0x", 0},
      {"2147483648", 0},
      {std::string("3600\0", 5), 0},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(ReadIntegerReply(c.body), c.expected) << "body \"" << c.body << "\"";
  }
}

}  // namespace
