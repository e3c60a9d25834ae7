// The reader of mpv's IPC lines: any bytes are read without fault; what it
// takes, it takes the same with blanks after it, and never once a byte
// follows the object; a reply's played seconds are its data cut to whole
// seconds, within 0 to what 32 bits hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "player/MpvReply.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Same(const TMpvLine& a, const TMpvLine& b) {
  return a.error == b.error && a.data == b.data && a.hasData == b.hasData;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const TResult<TMpvLine> parsed = ParseMpvLine(line);
  if (!parsed) return 0;
  const TResult<TMpvLine> padded = ParseMpvLine(line + " \t\r\n");
  Check(padded && Same(padded.Value(), parsed.Value()));
  Check(!ParseMpvLine(line + "x"));
  Check(!parsed->data || parsed->hasData);
  const TResult<int32_t> seconds = PlayedSecondsOfReply(parsed.Value());
  if (seconds) {
    Check(parsed->error == "success" && parsed->data);
    Check(seconds.Value() >= 0 && double(seconds.Value()) == std::floor(*parsed->data));
  }
  return 0;
}
