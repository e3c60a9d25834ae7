/*
 * Turns "Set-Cookie" values into stored cookies and builds the "Cookie" value for later requests.
 * Store parses one value, works out its path, then adds, replaces or removes a single entry in the
 * shared list. HeaderFor only reads that list, filtering by host and path and sorting the matches
 * before joining them.
 */
#include "protocol/CookieJar.h"

#include <algorithm>
#include <cstddef>

#include "common/AsciiText.h"

namespace {

// Control bytes could break the request line they would be sent back in.
[[nodiscard]] bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// The directory of the request path: up to, not including, its last '/'.
[[nodiscard]] std::string_view DefaultPath(std::string_view requestPath) {
  // "/a/b" gives "/a", while "/a" gives "/". The result always starts with '/', which PathMatches
  // relies on when it calls back() on a stored path.
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const std::size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return requestPath.substr(0, last);
}

// A prefix counts only at a segment border: "/app" covers "/app" and "/app/x" but not "/apple".
[[nodiscard]] bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// "Max-Age" of zero or less asks to forget the cookie.
[[nodiscard]] bool ExpiresNow(std::string_view maxAge) {
  // A missing or empty number keeps the cookie. "0", "00" and "-5" expire it; a lone "-" does not.
  if (maxAge.empty()) return false;
  if (maxAge.front() == '-') return maxAge.size() > 1;
  return maxAge.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

void TCookieJar::Store(std::string_view host, std::string_view requestPath,
                       std::string_view setCookie) {
  std::string_view pair = setCookie.substr(0, setCookie.find(';'));
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(pair.substr(0, equals));
  const std::string_view value = TrimBlanks(pair.substr(equals + 1));
  if (name.empty() || HasControlByte(name) || HasControlByte(value)) return;

  std::string_view path = DefaultPath(requestPath);
  bool secure = false;
  bool expired = false;
  // A shorter pair means a ';' was found, and the +1 steps over it.
  std::string_view attributes =
      pair.size() < setCookie.size() ? setCookie.substr(pair.size() + 1) : std::string_view{};
  while (!attributes.empty()) {
    const std::size_t semicolon = attributes.find(';');
    const std::string_view attribute = attributes.substr(0, semicolon);
    const std::size_t eq = attribute.find('=');
    const std::string_view key = TrimBlanks(attribute.substr(0, eq));
    const std::string_view text =
        eq == std::string_view::npos ? std::string_view{} : TrimBlanks(attribute.substr(eq + 1));
    // An unusable Path leaves the path found so far in force; of several usable ones the last
    // wins.
    if (EqualNoCase(key, "Path") && !text.empty() && text.front() == '/' && !HasControlByte(text)) {
      path = text;
    } else if (EqualNoCase(key, "Max-Age")) {
      expired = ExpiresNow(text);
    } else if (EqualNoCase(key, "Secure")) {
      secure = true;  // never sent over this plain connection
    }
    if (semicolon == std::string_view::npos) break;
    attributes.remove_prefix(semicolon + 1);
  }

  // Name and path must match exactly, the host without regard to case.
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const TCookie& c) {
    return c.name == name && EqualNoCase(c.host, host) && c.path == path;
  });
  // An expired or secure cookie is not stored, and also removes the one it would have replaced.
  if (expired || secure) {
    if (same != cookies_.end()) cookies_.erase(same);
    return;
  }
  if (same != cookies_.end()) {
    same->value = value;  // a replaced cookie keeps its place in the order
    return;
  }
  cookies_.push_back({std::string(name), std::string(value), std::string(host), std::string(path),
                      nextCreated_++});
}

std::string TCookieJar::HeaderFor(std::string_view host, std::string_view path) const {
  std::vector<const TCookie*> matching;
  for (const TCookie& cookie : cookies_) {
    if (EqualNoCase(cookie.host, host) && PathMatches(path, cookie.path)) {
      matching.push_back(&cookie);
    }
  }
  // Creation numbers are unique, so the order is fixed although std::sort is not stable.
  std::sort(matching.begin(), matching.end(), [](const TCookie* a, const TCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string header;
  for (const TCookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    header += cookie->name;
    header += '=';
    header += cookie->value;
  }
  return header;
}
