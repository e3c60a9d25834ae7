#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

using TMacAddress = std::array<uint8_t, 6>;

// The text does not split into six groups, or a group's value is above 255.
// Its text is always "StrToMACAddress".
class EMacAddressError : public std::runtime_error {
 public:
  EMacAddressError() : std::runtime_error("StrToMACAddress") {}
};

// A group is not a hexadecimal number. The text names the number as it was
// read, for example "'$0x10' is not a valid integer value".
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a MAC address written as six hexadecimal groups separated by "-" or,
// when "-" does not give six groups, by ":". Blanks and control bytes also
// separate groups; a group may be quoted with double quotes. Throws
// EMacAddressError or EConvertError when the text is no MAC address.
[[nodiscard]] TMacAddress StrToMACAddress(std::string_view text);
