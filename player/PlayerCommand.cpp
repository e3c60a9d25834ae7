#include "player/PlayerCommand.h"

#include "common/AsciiText.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool StaysInUserInfo(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string PercentEncodeUserInfo(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (StaysInUserInfo(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> BuildPlayerUrl(std::string_view streamUrl, std::string_view user,
                                          std::string_view password) {
  // The URL goes to the player inside a C string: a NUL byte would cut it
  // there, and on Windows the remote-control arguments after it with it.
  if (streamUrl.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t schemeEnd = 0;  // just after "://"
  if (StartsWithNoCase(streamUrl, "http://")) {
    schemeEnd = 7;
  } else if (StartsWithNoCase(streamUrl, "https://")) {
    schemeEnd = 8;
  } else {
    return std::nullopt;
  }
  if (user.empty() && password.empty()) return std::string(streamUrl);

  std::string url(streamUrl.substr(0, schemeEnd));
  url += PercentEncodeUserInfo(user);
  url += ':';
  url += PercentEncodeUserInfo(password);
  url += '@';
  url += streamUrl.substr(schemeEnd);
  return url;
}

std::vector<std::string> PlayerArguments(const std::string& playerUrl, int32_t rcPort,
                                         TPlayerPlatform platform) {
  std::vector<std::string> args{playerUrl, "--extraintf=rc"};
  if (platform == TPlayerPlatform::Windows) args.emplace_back("--rc-quiet");
  args.push_back("--rc-host=127.0.0.1:" + std::to_string(rcPort));
  return args;
}

TPlayerKind PlayerKindOf(std::string_view path, TPlayerPlatform platform) {
  const bool windows = platform == TPlayerPlatform::Windows;
  const std::size_t slash = path.find_last_of(windows ? "/\\" : "/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view mpv : {"mpv", "mpv.exe"}) {
    if (windows ? EqualNoCase(name, mpv) : name == mpv) return TPlayerKind::Mpv;
  }
  return TPlayerKind::Vlc;
}

std::vector<std::string> MpvArguments(const std::string& target, const std::string& ipcEndpoint) {
  return {"--input-ipc-server=" + ipcEndpoint, "--", target};
}

std::string PlayerEndLine(TPlayerPlatform platform) {
  return platform == TPlayerPlatform::Windows ? "quit\r\n" : "shutdown\r\n";
}

std::string QuoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  // Backslashes are literal except in a run that ends at a quote: there each
  // one is doubled, and the quote itself is escaped (or, at the very end,
  // left to close the argument).
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The start-up code reads the program name up to the closing quote with no
  // escapes, and a Windows path holds no quote, so plain quotes suffice.
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    line += QuoteWindowsArgument(arg);
  }
  return line;
}
