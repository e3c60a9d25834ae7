#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The cookies one client has been given. Each cookie belongs to the host
// that set it (no "Domain" widening) and to a path, and goes back with the
// requests to that host whose path lies under it.
class TCookieJar {
 public:
  // Takes one "Set-Cookie" value from a reply to a request for `host` and
  // `requestPath` (the target without its query).
  void Store(std::string_view host, std::string_view requestPath, std::string_view setCookie);

  // The "Cookie" value for a request: "name=value; name2=value2", longer
  // paths first, then oldest first; empty when no cookie matches.
  [[nodiscard]] std::string HeaderFor(std::string_view host, std::string_view path) const;

 private:
  struct TCookie {
    std::string name;
    std::string value;
    std::string host;
    std::string path;
    uint64_t created = 0;
  };
  std::vector<TCookie> cookies_;
  uint64_t nextCreated_ = 0;
};
