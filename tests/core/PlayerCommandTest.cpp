/*
 * Checks the text that starts and ends an external player: the URL with its credentials, the
 * argument list for VLC or mpv, the line that ends the player, and the quoting that joins
 * arguments into one Windows command line. The functions take the platform as a parameter, so one
 * build checks the rules of both, and separate checks cover the default taken from the build.
 * Arguments stay a list of unquoted strings until WindowsCommandLine joins them. The last test
 * closes the circle by splitting such a line again and comparing the pieces with what went in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "player/PlayerCommand.h"
#include "tests/fixtures/CrtCommandLine.h"

namespace {

// ---- The player URL --------------------------------------------------------

struct TUrlCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must be unique in
  // its table.
  const char* name;
  // A std::string, because two cases hold a NUL that a C string could not carry.
  std::string stream;
  // With both credentials empty the URL stays as it is. One of them is enough to insert
  // "name:password@" after the "://", with the colon kept even when a side is empty, as in
  // "user:@".
  const char* user;
  const char* password;
  const char* expected;  // nullptr: no player starts
};

class PlayerCommandUrlTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(PlayerCommandUrlTest, IsBuiltFromTheStreamUrl) {
  const TUrlCase& c = GetParam();
  const std::optional<std::string> url = BuildPlayerUrl(c.stream, c.user, c.password);
  if (c.expected == nullptr) {
    // The message is built only when the check fails, which means that url holds a value, so it
    // can be dereferenced here.
    EXPECT_FALSE(url.has_value()) << *url;
  } else {
    // Has to be an ASSERT: the next check dereferences url, which must not happen when it is
    // empty.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, c.expected);
  }
}

// Credentials are percent-encoded byte by byte with upper-case digits, except for letters, digits
// and the marks in SubDelimitersStay. "a@b:c" becomes "a%40b%3Ac", which keeps its '@' and ':'
// apart from those that delimit the credentials. In a double-byte character a second byte that is
// an ASCII letter stays: 83 65 becomes "%83e". The stream URL itself is not encoded, so its space
// remains. The scheme is matched in either letter case but must start the text and be followed by
// "://". The cases with a NUL pass a length so that it survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerCommandUrlTest,
    ::testing::Values(
        TUrlCase{"NoCredentials", "http://192.168.0.2:40003/stream.ts", "", "",
                 "http://192.168.0.2:40003/stream.ts"},
        TUrlCase{"BothCredentials", "http://h:40003/s.ts", "user", "pass",
                 "http://user:pass@h:40003/s.ts"},
        TUrlCase{"OnlyAName", "http://h/s", "user", "", "http://user:@h/s"},
        TUrlCase{"OnlyAPassword", "http://h/s", "", "pass", "http://:pass@h/s"},
        TUrlCase{"SpecialCharacters", "http://h/s", "a@b:c", "/#?% x",
                 "http://a%40b%3Ac:%2F%23%3F%25%20x@h/s"},
        TUrlCase{"SubDelimitersStay", "http://h/s", "-._~!$&'()*+,;=", "AZaz09",
                 "http://-._~!$&'()*+,;=:AZaz09@h/s"},
        TUrlCase{"Cp932BytesOneByOne", "http://h/s", "\x83\x65\x83\x58\x83\x67", "\x82\xa0",
                 "http://%83e%83X%83g:%82%A0@h/s"},
        TUrlCase{"ControlAndHighBytes", "http://h/s", "\x01\x7f\xff", "\"<>",
                 "http://%01%7F%FF:%22%3C%3E@h/s"},
        TUrlCase{"Https", "https://h:443/s", "u", "p", "https://u:p@h:443/s"},
        TUrlCase{"UpperCaseSchemeKeptAsSent", "HTTP://H/s", "u", "p", "HTTP://u:p@H/s"},
        TUrlCase{"MixedCaseHttpsUnchanged", "hTTpS://h/s", "", "", "hTTpS://h/s"},
        TUrlCase{"SchemeOnlyLeavesNothingAfterTheAt", "http://", "user", "pass",
                 "http://user:pass@"},
        TUrlCase{"SpaceInUrlUnchanged", "http://h/a b.ts", "", "", "http://h/a b.ts"},
        TUrlCase{"OptionRefused", "--some-option", "", "", nullptr},
        // Found by fuzzing: the NUL would end the Windows command
        // line there, the remote-control arguments with it.
        TUrlCase{"NulByteRefused", std::string("http://h/s\0 --x", 16), "", "", nullptr},
        TUrlCase{"NulByteRefusedWithCredentials", std::string("http://h/\0", 10), "u", "p",
                 nullptr},
        TUrlCase{"OptionRefusedWithCredentials", "--some-option", "u", "p", nullptr},
        TUrlCase{"FtpRefused", "ftp://h/s", "u", "p", nullptr},
        TUrlCase{"RtspRefused", "rtsp://h/s", "", "", nullptr},
        TUrlCase{"FileRefused", "file:///etc/passwd", "", "", nullptr},
        TUrlCase{"EmptyRefused", "", "", "", nullptr},
        TUrlCase{"OneSlashRefused", "http:/h/s", "", "", nullptr},
        TUrlCase{"LeadingSpaceRefused", " http://h/s", "", "", nullptr},
        TUrlCase{"LongerSchemeRefused", "httpx://h/s", "", "", nullptr},
        TUrlCase{"ShortTextRefused", "http:", "u", "p", nullptr}),
    [](const ::testing::TestParamInfo<TUrlCase>& info) { return std::string(info.param.name); });

// ---- The argument list and the end line ------------------------------------

TEST(PlayerCommandArgumentsTest, FollowThePlatformsPlayer) {
  struct TCase {
    TPlayerPlatform platform;
    int32_t port;
    std::vector<std::string> expected;
  };
  // Holds a space on purpose: the URL has to remain one element of the list, without quotes, as
  // quoting belongs to a later step.
  const std::string url = "http://u:p@h:40003/a b.ts";
  // The URL comes first and the options follow. The two platforms differ in "--rc-quiet", which
  // stands before the host on Windows. The port is written without a range check, so -1 and
  // 2147483647 pass through as they are.
  const TCase cases[] = {
      {TPlayerPlatform::Linux, 40005, {url, "--extraintf=rc", "--rc-host=127.0.0.1:40005"}},
      {TPlayerPlatform::Windows,
       40005,
       {url, "--extraintf=rc", "--rc-quiet", "--rc-host=127.0.0.1:40005"}},
      {TPlayerPlatform::Linux, 1, {url, "--extraintf=rc", "--rc-host=127.0.0.1:1"}},
      // The port is written as the signed number the settings hold.
      {TPlayerPlatform::Linux, -1, {url, "--extraintf=rc", "--rc-host=127.0.0.1:-1"}},
      {TPlayerPlatform::Windows,
       2147483647,
       {url, "--extraintf=rc", "--rc-quiet", "--rc-host=127.0.0.1:2147483647"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PlayerArguments(url, c.port, c.platform), c.expected) << c.port;
  }
#ifdef _WIN32
  // Without a platform argument the build's own is used, so the expected list depends on the
  // compiler's target.
  EXPECT_EQ(PlayerArguments(url, 7), PlayerArguments(url, 7, TPlayerPlatform::Windows));
#else
  EXPECT_EQ(PlayerArguments(url, 7), PlayerArguments(url, 7, TPlayerPlatform::Linux));
#endif
}

// Which player a path names decides the command line: mpv by its file name
// alone, anything else VLC, whose arguments stay as they are.
TEST(PlayerCommandArgumentsTest, MpvGetsItsIpcAndVlcItsRemoteControl) {
  using enum TPlayerPlatform;
  struct TCase {
    const char* path;
    TPlayerPlatform platform;
    TPlayerKind kind;
  };
  // What counts is the name after the last separator, and it has to be "mpv" or "mpv.exe" in full.
  // On Windows both slashes separate and case is ignored; on Linux only '/' separates and case
  // matters, so "C:\mpv\mpv.exe" is one long name there and gives VLC. "/home/me/mpv/" ends in an
  // empty name and gives VLC too.
  const TCase cases[] = {
      {"/usr/bin/mpv", Linux, TPlayerKind::Mpv},
      {"mpv", Linux, TPlayerKind::Mpv},
      {"/opt/mpv/mpv.exe", Linux, TPlayerKind::Mpv},
      {"/usr/bin/vlc", Linux, TPlayerKind::Vlc},
      {"/usr/bin/MPV", Linux, TPlayerKind::Vlc},  // Linux names keep their case
      {"/usr/bin/mpv-wrapper", Linux, TPlayerKind::Vlc},
      {"/usr/bin/mpv.sh", Linux, TPlayerKind::Vlc},
      {"/home/me/mpv/vlc", Linux, TPlayerKind::Vlc},  // a folder's name counts for nothing
      {"/home/me/mpv/", Linux, TPlayerKind::Vlc},
      {"C:\\mpv\\mpv.exe", Linux, TPlayerKind::Vlc},  // one file name on Linux
      {"", Linux, TPlayerKind::Vlc},
      {"C:\\Program Files\\mpv\\mpv.exe", Windows, TPlayerKind::Mpv},
      {"C:\\Program Files\\mpv\\MPV.EXE", Windows, TPlayerKind::Mpv},
      {"D:/tools/Mpv.Exe", Windows, TPlayerKind::Mpv},
      {"C:\\mpv\\mpv", Windows, TPlayerKind::Mpv},
      {"C:\\mpv\\mpvnet.exe", Windows, TPlayerKind::Vlc},
      {"C:\\mpv\\vlc.exe", Windows, TPlayerKind::Vlc},
      {"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe", Windows, TPlayerKind::Vlc},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PlayerKindOf(c.path, c.platform), c.kind) << c.path;
  }
  // This name is mpv under the rules of both platforms, so the check of the default holds in
  // either build.
  EXPECT_EQ(PlayerKindOf("mpv.exe"), TPlayerKind::Mpv);

  const std::string url = "http://u:p@h:40003/a b.ts";
  // The "--" ends mpv's options, so what follows is taken as something to play even if it begins
  // with a hyphen. It has to stay right before the URL, after the IPC option.
  EXPECT_EQ(
      MpvArguments(url, "/run/user/1000/TavelinClient-1-0123456789abcdef.sock"),
      (std::vector<std::string>{
          "--input-ipc-server=/run/user/1000/TavelinClient-1-0123456789abcdef.sock", "--", url}));
  // The thing to play may also be a playlist file, and the endpoint a Windows pipe name. Both are
  // passed on unchanged; the doubled backslashes are just C++ escapes for \\.\pipe\.
  EXPECT_EQ(
      MpvArguments("/run/user/1000/TavelinClient-1-0123456789abcdef.m3u",
                   "\\\\.\\pipe\\TavelinClient-1-0123456789abcdef"),
      (std::vector<std::string>{"--input-ipc-server=\\\\.\\pipe\\TavelinClient-1-0123456789abcdef",
                                "--", "/run/user/1000/TavelinClient-1-0123456789abcdef.m3u"}));
}

TEST(PlayerCommandEndLineTest, IsShutdownOnLinuxAndQuitOnWindows) {
  // The line end belongs to the text, so a caller sends the result as it is. The std::string on
  // one side makes this a comparison of contents.
  EXPECT_EQ(PlayerEndLine(TPlayerPlatform::Linux), std::string("shutdown\r\n"));
  EXPECT_EQ(PlayerEndLine(TPlayerPlatform::Windows), std::string("\x71\x75\x69\x74\x0D\x0A"));
  EXPECT_EQ(PlayerEndLine(), PlayerEndLine(kBuildPlayerPlatform));
}

// ---- Windows command-line quoting ------------------------------------------

struct TQuoteCase {
  const char* name;
  std::string arg;
  // The argument as it must stand on the command line, outer quotes included.
  std::string expected;
};

class PlayerCommandWindowsQuotingTest : public ::testing::TestWithParam<TQuoteCase> {};

TEST_P(PlayerCommandWindowsQuotingTest, FollowsTheCRuntimeSplitting) {
  EXPECT_EQ(QuoteWindowsArgument(GetParam().arg), GetParam().expected);
}

// Quotes are added for an empty argument, a blank, a tab or a quote, and for nothing else here.
// Backslashes matter only in front of a quote, where they are doubled and one more escapes the
// quote: one becomes 3, two become 2 * 2 + 1 = 5. The closing quote counts as well, so "C:\Program
// Files\" ends in two backslashes, while "C:\dir\" needs no quotes and keeps its one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerCommandWindowsQuotingTest,
    ::testing::Values(
        TQuoteCase{"Plain", "--extraintf=rc", "--extraintf=rc"}, TQuoteCase{"Empty", "", R"("")"},
        TQuoteCase{"Space", "a b", R"("a b")"}, TQuoteCase{"Tab", "a\tb", "\"a\tb\""},
        TQuoteCase{"Quote", R"(a"b)", R"("a\"b")"}, TQuoteCase{"OnlyAQuote", R"(")", R"("\"")"},
        TQuoteCase{"BackslashBeforeQuote", R"(a\"b)", R"("a\\\"b")"},
        TQuoteCase{"TwoBackslashesBeforeQuote", R"(a\\"b)", R"("a\\\\\"b")"},
        TQuoteCase{"BackslashesElsewhereStay", R"(\\server\share x)", R"("\\server\share x")"},
        TQuoteCase{"TrailingBackslashQuoted", R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        TQuoteCase{"TrailingBackslashBare", R"(C:\dir\)", R"(C:\dir\)"},
        TQuoteCase{"AmpersandNeedsNothing", "http://h/s?a=1&b=2", "http://h/s?a=1&b=2"}),
    [](const ::testing::TestParamInfo<TQuoteCase>& info) { return std::string(info.param.name); });

TEST(PlayerCommandWindowsCommandLineTest, QuotesTheProgramAndEachArgument) {
  // The empty last argument has to appear as "", or the player would receive one argument fewer.
  // The expected text is two adjacent literals that the compiler joins; the blank at the end of
  // the first separates two arguments.
  EXPECT_EQ(WindowsCommandLine(R"(C:\Program Files\VideoLAN\VLC\vlc.exe)",
                               {"http://u:p@h/a b.ts", "--extraintf=rc", "--rc-quiet",
                                "--rc-host=127.0.0.1:40005", ""}),
            R"("C:\Program Files\VideoLAN\VLC\vlc.exe" "http://u:p@h/a b.ts" --extraintf=rc )"
            R"(--rc-quiet --rc-host=127.0.0.1:40005 "")");
}

// Checks the quoting by its purpose instead of its spelling: whatever form the line takes,
// splitting it by the C runtime's rules must give back the same strings.
TEST(PlayerCommandWindowsCommandLineTest, SplitsBackIntoTheSameArguments) {
  const std::string program = R"(D:\Video Tools\vlc.exe)";
  // Picks strings that simple quoting gets wrong: empty ones, lone quotes, backslashes before a
  // quote or at the end. The one with three backslashes and a quote needs 2 * 3 + 1 = 7
  // backslashes on the line. Characters such as % & | ^ mean something to the command shell but
  // not to the C runtime, so they have to come back untouched.
  const std::vector<std::string> args = {"",
                                         R"(")",
                                         R"(\)",
                                         R"(\\)",
                                         R"(a\"b)",
                                         R"(a\\"b)",
                                         R"(ends with \)",
                                         R"(ends\\)",
                                         "\"quoted words\"",
                                         "tab\there",
                                         "a\\\\\\\"b c",
                                         " ",
                                         "\\\"",
                                         "%PATH% & | < > ^",
                                         "\x83\x65\x83\x58\x83\x67"};
  const std::vector<std::string> split = SplitCrtCommandLine(WindowsCommandLine(program, args));
  // The extra element is the program. This must be an ASSERT, because the loop below indexes split
  // by the size of args and would run past its end if pieces were missing.
  ASSERT_EQ(split.size(), args.size() + 1);
  EXPECT_EQ(split[0], program);
  for (std::size_t k = 0; k < args.size(); ++k) EXPECT_EQ(split[k + 1], args[k]) << k;
}

}  // namespace
