/*
 * Compares the complete text of a GET request, byte for byte, with what BuildGetRequest makes of a
 * parsed URL, an authorization value and a cookie value. Each case runs its URL through ParseUrl
 * first, so a change in how host, port or path is split shows up here as well. Header order,
 * spacing and line ends are all part of the expected text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/HttpRequest.h"
#include "protocol/Url.h"

namespace {

// An empty authorization or cookie means that its header line is left out altogether, not sent
// without a value.
struct TRequestCase {
  const char* url;
  // The whole header value, scheme included: "Basic dXNlcjpwYXNz" appears unchanged after
  // "Authorization: ".
  const char* authorization;
  const char* cookie;
  const char* expected;
};

// The cases get no names of their own, so the URL tells them apart in a failure message; keep it
// different in each case.
void PrintTo(const TRequestCase& c, std::ostream* os) {
  *os << c.url;
}

class HttpRequestTest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(HttpRequestTest, AreExactlyThese) {
  const TRequestCase& c = GetParam();
  const auto url = ParseUrl(c.url);
  // Has to stop the test here, as the next line dereferences the result.
  ASSERT_TRUE(url.has_value());
  // Both values are plain strings, so the compiler would not notice them swapped; the case that
  // sets both would.
  EXPECT_EQ(BuildGetRequest(*url, c.authorization, c.cookie), c.expected);
}

// Port 40001 has to come back in "Host" while the path after GET never repeats host or port. The
// last case has a cookie alone, which shows that Cookie does not depend on Authorization. Every
// expected text ends with an empty line, which closes the head of a request without a body.
INSTANTIATE_TEST_SUITE_P(Cases, HttpRequestTest,
                         ::testing::Values(
                             // Port 80, written or not, leaves the port out of "Host".
                             TRequestCase{"http://tvserver/GetFileList?dir=-1", "", "",
                                          "GET /GetFileList?dir=-1 HTTP/1.1\r\n"
                                          "Host: tvserver\r\n"
                                          "Accept: text/html, */*\r\n"
                                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                          "\r\n"},
                             TRequestCase{"http://10.1.2.3:80/GetStreamURL", "", "",
                                          "GET /GetStreamURL HTTP/1.1\r\n"
                                          "Host: 10.1.2.3\r\n"
                                          "Accept: text/html, */*\r\n"
                                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                          "\r\n"},
                             TRequestCase{"http://tvserver:40001/GetFileList?dir=-1", "", "",
                                          "GET /GetFileList?dir=-1 HTTP/1.1\r\n"
                                          "Host: tvserver:40001\r\n"
                                          "Accept: text/html, */*\r\n"
                                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                          "\r\n"},
                             // Authorization and Cookie come last, in that order.
                             TRequestCase{"http://tvserver:81/Stop", "Basic dXNlcjpwYXNz",
                                          "a=1; b=2",
                                          "GET /Stop HTTP/1.1\r\n"
                                          "Host: tvserver:81\r\n"
                                          "Accept: text/html, */*\r\n"
                                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                          "Authorization: Basic dXNlcjpwYXNz\r\n"
                                          "Cookie: a=1; b=2\r\n"
                                          "\r\n"},
                             TRequestCase{"http://tvserver/", "", "a=1",
                                          "GET / HTTP/1.1\r\n"
                                          "Host: tvserver\r\n"
                                          "Accept: text/html, */*\r\n"
                                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                          "Cookie: a=1\r\n"
                                          "\r\n"}));

}  // namespace
