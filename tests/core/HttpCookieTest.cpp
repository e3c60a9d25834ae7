/*
 * Checks which cookies a jar gives back for a host and path after a series of Set-Cookie values.
 * Each case is one row of data: the test stores its values in order in a new jar, asks once for
 * the header value and compares the text. No server or client takes part, and cases share no
 * state.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/CookieJar.h"

namespace {

struct TSet {
  const char* host;
  const char* path;  // of the request whose reply set it
  const char* setCookie;
};

struct TCookieCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters and digits or
  // underscores.
  const char* name;
  std::vector<TSet> set;
  const char* host;
  const char* path;
  // The value without the header's name; empty when no cookie matches.
  const char* expected;
};

void PrintTo(const TCookieCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpCookieTest : public ::testing::TestWithParam<TCookieCase> {};

TEST_P(HttpCookieTest, TheMatchingCookies) {
  const TCookieCase& c = GetParam();
  TCookieJar jar;
  // Order counts: a later value with the same name, host and path replaces the earlier one.
  for (const TSet& s : c.set) jar.Store(s.host, s.path, s.setCookie);
  EXPECT_EQ(jar.HeaderFor(c.host, c.path), c.expected);
}

// With a=1, b=2 and then a=3, the new value takes the old place: "a=3; b=2". Path /dir covers /dir
// and /dir/x but not /directory, as the prefix must end at a slash. Without a Path, /dir/page
// gives /dir.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpCookieTest,
    ::testing::Values(
        TCookieCase{"Empty", {}, "h", "/GetStreamURL", ""},
        TCookieCase{"InArrivalOrder",
                    {{"h", "/PlayTV", "session=abc; Path=/"}, {"h", "/PlayTV", "b=2"}},
                    "h",
                    "/GetStreamURL",
                    "session=abc; b=2"},
        TCookieCase{"BlanksAroundTrimmed", {{"h", "/x", "  a = 1 ;Path=/"}}, "h", "/y", "a=1"},
        TCookieCase{"OtherHostGetsNone", {{"h", "/x", "a=1"}}, "h2", "/x", ""},
        TCookieCase{
            "HostWithoutRegardToCase", {{"TvServer", "/x", "a=1"}}, "tvserver", "/x", "a=1"},
        TCookieCase{"DomainDoesNotWiden", {{"a.b", "/x", "a=1; Domain=b"}}, "c.b", "/x", ""},
        TCookieCase{
            "DefaultPathIsRequestDirectory", {{"h", "/dir/page", "a=1"}}, "h", "/other", ""},
        TCookieCase{
            "DefaultPathCoversItsDirectory", {{"h", "/dir/page", "a=1"}}, "h", "/dir/else", "a=1"},
        TCookieCase{"PathIsAPrefixAtASlash", {{"h", "/", "a=1; Path=/dir"}}, "h", "/directory", ""},
        TCookieCase{
            "PathMatchesItselfAndBelow", {{"h", "/", "a=1; path=/dir"}}, "h", "/dir/x", "a=1"},
        TCookieCase{"LongerPathFirst",
                    {{"h", "/", "a=1; Path=/"}, {"h", "/", "b=2; Path=/dir"}},
                    "h",
                    "/dir",
                    "b=2; a=1"},
        TCookieCase{"SameNameReplacedInPlace",
                    {{"h", "/", "a=1"}, {"h", "/", "b=2"}, {"h", "/", "a=3"}},
                    "h",
                    "/",
                    "a=3; b=2"},
        TCookieCase{"MaxAgeZeroForgets",
                    {{"h", "/", "a=1"}, {"h", "/", "b=2"}, {"h", "/", "a=x; Max-Age=0"}},
                    "h",
                    "/",
                    "b=2"},
        TCookieCase{"EmptyValueKept", {{"h", "/", "a="}}, "h", "/", "a="},
        TCookieCase{"WithoutEqualsIgnored", {{"h", "/", "junk; Path=/"}}, "h", "/", ""},
        TCookieCase{"SecureNotSentOverPlainHttp", {{"h", "/", "a=1; Secure"}}, "h", "/", ""},
        TCookieCase{"ControlBytesIgnored", {{"h", "/", "a=1\rX: y"}}, "h", "/", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
