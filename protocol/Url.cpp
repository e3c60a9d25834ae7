/*
 * Turns a URL text into host, port and target, and derives the Host value and the path from them.
 * ParseUrl cuts at the first slash, then cuts the authority at its first colon, and fills the
 * result only once its parts have passed.
 */
#include "protocol/Url.h"

#include <cstddef>

#include "common/AsciiText.h"

namespace {

constexpr std::string_view kScheme = "http://";

[[nodiscard]] bool IsHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Blanks and control bytes would end or split the request line.
[[nodiscard]] bool IsTargetByte(char c) {
  // Unsigned, so that bytes from 0x80 up pass where char is signed too.
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b != 0x7F;
}

[[nodiscard]] std::optional<uint16_t> ParsePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Tested at each digit, so value never exceeds 655359 and a long number cannot wrap round to a
    // valid port.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string TUrl::HostHeader() const {
  if (port == 80) return host;
  return host + ':' + std::to_string(port);
}

// The view points into target and must not outlive it or a change to it.
std::string_view TUrl::Path() const {
  std::string_view path = target;
  return path.substr(0, path.find('?'));
}

std::optional<TUrl> ParseUrl(std::string_view url) {
  if (!EqualNoCase(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());

  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  const std::string_view target = slash == std::string_view::npos ? "/" : url.substr(slash);

  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (!IsHostByte(c)) return std::nullopt;
  }
  for (char c : target) {
    if (!IsTargetByte(c)) return std::nullopt;
  }

  TUrl result;
  if (colon != std::string_view::npos) {
    // A colon with nothing after it is refused, not read as port 80.
    const auto port = ParsePort(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    result.port = *port;
  }
  result.host = host;
  result.target = target;
  return result;
}
