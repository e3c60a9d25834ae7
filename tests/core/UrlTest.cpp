/*
 * Checks how ParseUrl splits an http address into host, port and target, and which texts it
 * refuses by giving nothing. One suite compares the parts and the Host header text made from them,
 * the other needs only an empty result.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "protocol/Url.h"

namespace {

struct TGoodUrl {
  const char* url;
  const char* host;
  uint16_t port;
  const char* target;
  const char* hostHeader;
};

// GoogleTest finds this through the argument's namespace and shows the address in place of the
// struct's bytes.
void PrintTo(const TGoodUrl& c, std::ostream* os) {
  *os << c.url;
}

class UrlParsesTest : public ::testing::TestWithParam<TGoodUrl> {};

TEST_P(UrlParsesTest, IntoHostPortAndTarget) {
  const TGoodUrl& c = GetParam();
  const auto url = ParseUrl(c.url);
  // Must stop the test when there is no result, since the lines below read through the optional.
  ASSERT_TRUE(url.has_value()) << c.url;
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->target, c.target);
  EXPECT_EQ(url->HostHeader(), c.hostHeader);
}

// A missing port is 80 and a missing target is "/". Port 80 is left out of the header text even
// when written, so h:00080 gives "h". The scheme matches in any case, while the host keeps its
// letters as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParsesTest,
    ::testing::Values(TGoodUrl{"http://127.0.0.1:40001/GetFileList?dir=-1", "127.0.0.1", 40001,
                               "/GetFileList?dir=-1", "127.0.0.1:40001"},
                      TGoodUrl{"http://tvserver:80/Stop", "tvserver", 80, "/Stop", "tvserver"},
                      TGoodUrl{"http://tvserver/Stop", "tvserver", 80, "/Stop", "tvserver"},
                      TGoodUrl{"http://tvserver", "tvserver", 80, "/", "tvserver"},
                      TGoodUrl{"http://tvserver:8080", "tvserver", 8080, "/", "tvserver:8080"},
                      TGoodUrl{"HTTP://Tv-Server_1.local:65535/", "Tv-Server_1.local", 65535, "/",
                               "Tv-Server_1.local:65535"},
                      TGoodUrl{"http://h:00080/x", "h", 80, "/x", "h"},
                      TGoodUrl{"http://h:1/", "h", 1, "/", "h:1"},
                      // The request text goes out exactly as written, nothing escaped.
                      TGoodUrl{"http://h:2/PlayFile?file=3&quality=1&starttime=-95%20#x", "h", 2,
                               "/PlayFile?file=3&quality=1&starttime=-95%20#x", "h:2"},
                      TGoodUrl{"http://h:3/\x83\x65\x81\x5b", "h", 3, "/\x83\x65\x81\x5b", "h:3"}));

class UrlIsRefusedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlIsRefusedTest, WithNothing) {
  EXPECT_FALSE(ParseUrl(GetParam()).has_value()) << GetParam();
}

// A port must be digits alone, from 1 to 65535, so 0, 65536, +80 and an empty one fail. The target
// goes out as written, so a blank or line end in it would break up the request line. Bytes such as
// \x83 fail in a host, though a target may hold them.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlIsRefusedTest,
    ::testing::Values("", "http://", "http:///x", "http://:8080/x", "ftp://h/", "http:/h/", "h:80/",
                      "http://h:/x", "http://h:abc/x", "http://h:0/x", "http://h:65536/x",
                      "http://h:70000/x", "http://h:-1/x", "http://h:+80/x", "http://h:80x/",
                      "http://h:99999999999999999999/", "http://h:80:81/", "http://h o/",
                      "http://h\r\nX: y:80/", "http://h\nX: y/", "http://a@b/", "http://a@b:80/",
                      "http://h?x", "http://[::1]:80/", "http://h\t/", "http://h%41/",
                      "http://\x83\x65/", "http://h:80/a b", "http://h:80/a\r\nX: y",
                      "http://h:80/a\nb", "http://h:80/a\tb", "http://h:80/a\x7f",
                      "http://h:80/a\x01"));

}  // namespace
