#pragma once

// The first byte of a double-byte character in code page 932. A second byte
// may fall in these ranges too, so only a scan from a known character start
// can tell.
[[nodiscard]] inline bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
