// IntFromText against a reference built on std::from_chars: the same value
// for every text, and the fallback exactly where the reference finds no
// number. Two fallbacks show which of the two happened.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/IntFromText.h"

namespace {

std::optional<int32_t> Reference(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix) && text.size() > prefix.size()) {
      base = 16;
      text.remove_prefix(prefix.size());
      break;
    }
  }
  // from_chars takes no sign or prefix of its own here: those are refused.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (base == 16) {
    if (magnitude > UINT32_MAX) return std::nullopt;
    const uint32_t pattern = negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
    return int32_t(pattern);
  }
  const int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (magnitude > (uint64_t{1} << 31) || value > INT32_MAX) return std::nullopt;
  return int32_t(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = Reference(text);
  for (const int32_t fallback : {int32_t{7}, int32_t{-99}}) {
    if (IntFromText(text, fallback) != expected.value_or(fallback)) std::abort();
  }
  return 0;
}
