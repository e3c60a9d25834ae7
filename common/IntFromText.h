#pragma once

#include <cstdint>
#include <string_view>

// Reads a 32-bit signed integer written in decimal, or in hexadecimal after
// "$", "x", "X", "0x" or "0X". Leading spaces and one sign are allowed; the
// digits must run to the end of the text. Anything else gives `fallback`.
[[nodiscard]] int32_t IntFromText(std::string_view text, int32_t fallback);
