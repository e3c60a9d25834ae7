#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The parts of an "http://host:port/target" URL that a request needs.
struct TUrl {
  std::string host;
  uint16_t port = 80;
  std::string target = "/";  // sent exactly as written: nothing is escaped

  // The "Host" header value: the host, and ":port" unless the port is 80.
  [[nodiscard]] std::string HostHeader() const;
  // The target without its query, for matching cookie paths.
  [[nodiscard]] std::string_view Path() const;
};

// Splits an "http://" URL; the port is optional (80) and so is the target
// ("/"). Gives nothing for a URL the client must not send: no host, a port
// that is not a decimal number from 1 to 65535, a host holding anything but
// letters, digits, '-', '.' and '_', or a target holding blanks or control
// bytes. Whatever is typed as the host can thus never add a header line.
[[nodiscard]] std::optional<TUrl> ParseUrl(std::string_view url);
