#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A request as read from a connection: its head (request line and header
// lines); the server takes no request bodies.
struct THttpRequest {
  std::string method;
  std::string target;    // as sent: "/GetFileList?dir=2"
  int minorVersion = 1;  // HTTP/1.<minorVersion>
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (names compared without case).
  [[nodiscard]] std::optional<std::string_view> Header(std::string_view name) const;
  [[nodiscard]] std::string_view Path() const;   // the target up to '?'
  [[nodiscard]] std::string_view Query() const;  // after '?', empty without one
  // Whether the connection stays open after the reply.
  [[nodiscard]] bool KeepAlive() const;
};

// Parses a request head: the lines up to (not including) the empty line,
// each ending in LF with or without CR. Gives nothing for a malformed head.
[[nodiscard]] std::optional<THttpRequest> ParseRequestHead(std::string_view head);

// Parses "a=1&b=2". Gives nothing when a piece has no '=' or a name repeats.
[[nodiscard]] std::optional<std::map<std::string, std::string, std::less<>>> ParseQuery(
    std::string_view query);

// A signed decimal 32-bit number and nothing else ("-1", "42"; not "+1",
// " 1", "0x1" or "1 ").
[[nodiscard]] std::optional<int32_t> ParseDecimal(std::string_view text);

// A reply this server sends.
struct TServerReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=Shift_JIS";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  bool close = false;  // close the connection after this reply

  [[nodiscard]] static TServerReply Text(std::string body) {
    TServerReply reply;
    reply.body = std::move(body);
    return reply;
  }
  // An error reply with a short English explanation.
  [[nodiscard]] static TServerReply Error(int status, std::string text);
};

[[nodiscard]] std::string_view ReasonPhrase(int status);

// The reply's bytes: status line, headers (Content-Length always) and body.
[[nodiscard]] std::string FormatReply(const TServerReply& reply, bool keepAlive,
                                      int minorVersion = 1);

// The head of a reply whose body is streamed until the connection closes.
[[nodiscard]] std::string FormatStreamHead(std::string_view contentType);

// The request target made safe for a log line: control bytes and bytes
// outside ASCII become escapes, and it is cut at `limit` bytes.
[[nodiscard]] std::string LogSafe(std::string_view text, size_t limit = 200);
