#include "common/IntFromText.h"

#include <cstddef>
#include <cstdint>

namespace {

[[nodiscard]] int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t IntFromText(std::string_view text, int32_t fallback) {
  std::size_t pos = 0;
  // Only the blank counts as a leading space; a tab is an ordinary character.
  while (pos < text.size() && text[pos] == ' ') ++pos;

  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  bool hex = false;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }

  const std::string_view digits = text.substr(pos);
  if (digits.empty()) return fallback;

  // Accumulated in 64 bits and checked after every digit, so it never overflows.
  uint64_t magnitude = 0;
  if (hex) {
    for (char c : digits) {
      const int d = HexDigitValue(c);
      if (d < 0) return fallback;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      if (magnitude > UINT32_MAX) return fallback;
    }
    // Hexadecimal spells a 32-bit pattern; a minus sign negates it modulo 2^32,
    // so "-$80000000" wraps to INT32_MIN. Unsigned-to-signed conversion is
    // modular since C++20.
    uint32_t pattern = static_cast<uint32_t>(magnitude);
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }

  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 31;  // |INT32_MIN|
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > kMaxMagnitude) return fallback;
  }
  if (!negative && magnitude == kMaxMagnitude) return fallback;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}
