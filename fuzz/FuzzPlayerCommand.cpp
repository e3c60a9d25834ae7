// The player's URL and command lines from arbitrary stream URLs, user names,
// passwords and ports: a URL is given only for http and https, the user
// information added to it cannot move it to another host, and the Windows
// command line splits back (by the C runtime's rules, old and new) into the
// very program and arguments it was built from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/PlayerCommand.h"
#include "tests/fixtures/CrtCommandLine.h"

namespace {

// Stops on a broken rule, naming its line.
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "rule broken at %s:%d\n", __FILE__, line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

void CheckCommandLine(const std::string& program, const std::vector<std::string>& args) {
  const std::string line = WindowsCommandLine(program, args);
  std::vector<std::string> expected{program};
  expected.insert(expected.end(), args.begin(), args.end());
  Check(SplitCrtCommandLine(line) == expected);
  Check(SplitCrtCommandLine(line, true) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string streamUrl = in.ConsumeRandomLengthString(512);
  const std::string user = in.ConsumeRandomLengthString(64);
  const std::string password = in.ConsumeRandomLengthString(64);
  const auto port = in.ConsumeIntegral<int32_t>();
  const std::string extra = in.ConsumeRemainingBytesAsString();

  // Any argument at all survives the quoting (a C string: no NUL inside).
  CheckCommandLine("C:\\Program Files\\VideoLAN\\VLC\\vlc.exe",
                   {extra.substr(0, extra.find('\0')), user.substr(0, user.find('\0'))});

  const auto url = BuildPlayerUrl(streamUrl, user, password);
  if (!url) {
    Check((!StartsWithNoCase(streamUrl, "http://") && !StartsWithNoCase(streamUrl, "https://")) ||
          streamUrl.find('\0') != std::string::npos);
    return 0;
  }
  Check(StartsWithNoCase(*url, "http://") || StartsWithNoCase(*url, "https://"));
  if (user.empty() && password.empty()) {
    Check(*url == streamUrl);
  } else {
    // "scheme://" + user information + "@" + the rest of the stream URL,
    // and the user information holds nothing that ends it early.
    const std::size_t scheme = streamUrl.find("://") + 3;
    Check(url->substr(0, scheme) == streamUrl.substr(0, scheme));
    Check(url->size() > scheme + streamUrl.size() - scheme);
    const std::size_t rest = url->size() - (streamUrl.size() - scheme);
    Check(url->substr(rest) == streamUrl.substr(scheme));
    const std::string userInfo = url->substr(scheme, rest - scheme);
    Check(!userInfo.empty() && userInfo.back() == '@');
    const std::string inner = userInfo.substr(0, userInfo.size() - 1);
    Check(inner.find_first_of("@/?#[]\\ \"") == std::string::npos);
    Check(inner.find(':') == PercentEncodeUserInfo(user).size());
    Check(inner.find(':', inner.find(':') + 1) == std::string::npos);
  }
  // The URL goes to the player as a C string: nothing in it may cut the
  // command line short and drop the remote-control arguments after it.
  Check(url->find('\0') == std::string::npos);
  for (const TPlayerPlatform platform : {TPlayerPlatform::Linux, TPlayerPlatform::Windows}) {
    const std::vector<std::string> args = PlayerArguments(*url, port, platform);
    Check(args.front() == *url);
    CheckCommandLine("C:\\Program Files\\VideoLAN\\VLC\\vlc.exe", args);
  }
  return 0;
}
