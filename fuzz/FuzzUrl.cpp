// Whatever URL is given, a request built from it is exactly one request line,
// the fixed header lines and the empty line: no byte of the host or target
// can add a header line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/HttpRequest.h"
#include "protocol/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = ParseUrl(text);
  if (!url) return 0;
  if (url->host.empty() || url->port == 0 || url->target.empty() || url->target[0] != '/') {
    std::abort();
  }
  const std::string request = BuildGetRequest(*url, "Basic Og==", "");
  std::size_t lines = 0;
  for (std::size_t at = request.find('\n'); at != std::string::npos;
       at = request.find('\n', at + 1)) {
    if (at == 0 || request[at - 1] != '\r') std::abort();
    ++lines;
  }
  if (lines != 6) std::abort();
  for (char c : request) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\r' && b != '\n') || b == 0x7F) std::abort();
  }
  return 0;
}
