/*
 * Turns the text of a request head into a THttpRequest, and a TServerReply into the bytes to send,
 * without touching a socket. ParseRequestHead cuts the head into lines, checks the request line
 * and then stores the headers in order. Path, Query, Header and KeepAlive work from that stored
 * text at each call, so a view they return holds only while the request lives unchanged. The
 * parsers give nothing rather than a partial result when a piece is malformed.
 */
#include "sample-server/HttpMessage.h"

#include <charconv>
#include <cstdio>

#include "common/AsciiText.h"

namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // A blank, a colon, a control byte or a byte above 0x7F is in neither test, so none can be part
  // of a method or header name.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Whether `list` (a comma-separated header value) holds `token`.
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma, substr(0, npos) takes the whole rest. For "TE, close" the pieces are "TE"
    // and " close", and the second matches once its blank is trimmed.
    if (EqualNoCase(TrimBlanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string_view> THttpRequest::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (EqualNoCase(headerName, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view THttpRequest::Path() const {
  return std::string_view(target).substr(0, target.find('?'));
}

std::string_view THttpRequest::Query() const {
  const size_t question = target.find('?');
  // Only the first '?' splits the target: "/a?b=1?2" has the query "b=1?2".
  return question == std::string::npos ? std::string_view()
                                       : std::string_view(target).substr(question + 1);
}

bool THttpRequest::KeepAlive() const {
  // Only the first Connection header counts, and a missing one acts as an empty list. HTTP/1.0
  // then closes unless keep-alive is asked for, while HTTP/1.1 stays open unless close is.
  const std::string_view connection = Header("Connection").value_or("");
  if (minorVersion == 0) return HasToken(connection, "keep-alive");
  return !HasToken(connection, "close");
}

std::optional<THttpRequest> ParseRequestHead(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    // A head that ends in LF is empty after this, so no extra line is added. An empty line in the
    // middle is kept and later fails for want of a colon.
    head.remove_prefix(lf + 1);
  }
  if (lines.empty()) return std::nullopt;

  // Request line: method, target and version, each separated by one blank.
  const std::string_view requestLine = lines.front();
  const size_t firstBlank = requestLine.find(' ');
  // With no first blank this is npos too, so the one test below covers both.
  const size_t secondBlank =
      firstBlank == std::string_view::npos ? firstBlank : requestLine.find(' ', firstBlank + 1);
  if (secondBlank == std::string_view::npos) return std::nullopt;
  THttpRequest request;
  request.method = requestLine.substr(0, firstBlank);
  // "GET /a HTTP/1.1" has blanks at 3 and 6, so the target is 6 - 3 - 1 = 2 characters from 4 on.
  // A third blank would land in the version and fail its comparison.
  request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  const std::string_view version = requestLine.substr(secondBlank + 1);
  if (!IsToken(request.method)) return std::nullopt;
  if (request.target.empty() || request.target.front() != '/') return std::nullopt;
  for (const char c : request.target) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // here; they are let through.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  }
  if (version == "HTTP/1.1") {
    request.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    request.minorVersion = 0;
  } else {
    return std::nullopt;
  }

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    // Folded lines (starting with a blank) are obsolete and refused.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return std::nullopt;
    request.headers.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
  }
  return request;
}

std::optional<std::map<std::string, std::string, std::less<>>> ParseQuery(std::string_view query) {
  std::map<std::string, std::string, std::less<>> values;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t equals = piece.find('=');
    // "a=" gives an empty value, but "=1" and the empty piece in "a=1&&b=2" are refused. One '&'
    // at the very end passes, since nothing is left to loop over. Values are stored as sent, with
    // no percent decoding.
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    if (!values.emplace(piece.substr(0, equals), piece.substr(equals + 1)).second) {
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" stops short of the end and "2147483648" reports out of range, so neither passes.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TServerReply TServerReply::Error(int status, std::string text) {
  TServerReply reply;
  reply.status = status;
  reply.body = std::move(text) + "\n";
  reply.contentType = "text/plain; charset=US-ASCII";
  return reply;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// The status line says HTTP/1.1 whatever `minorVersion` is; that number only decides the
// Connection header. `reply.close` is not read here, so the caller has to work it into
// `keepAlive`.
std::string FormatReply(const TServerReply& reply, bool keepAlive, int minorVersion) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  out += ReasonPhrase(reply.status);
  out += "\r\nServer: tavelin-sample-server\r\nContent-Type: " + reply.contentType +
         "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
  // Names and values go out as they are, so they must hold no CR or LF.
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (!keepAlive) {
    out += "Connection: close\r\n";
  } else if (minorVersion == 0) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  out += reply.body;
  return out;
}

// There is no Content-Length, so closing the connection is what marks the end of the body.
std::string FormatStreamHead(std::string_view contentType) {
  std::string out = "HTTP/1.1 200 OK\r\nServer: tavelin-sample-server\r\nContent-Type: ";
  out += contentType;
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return out;
}

std::string LogSafe(std::string_view text, size_t limit) {
  std::string out;
  // The limit counts input bytes: one byte can become four characters, so the result may be longer
  // than `limit`.
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal "\x0A" in the text cannot be taken for an escaped
    // line feed.
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      // Four characters, such as \x0A, and the closing null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}
