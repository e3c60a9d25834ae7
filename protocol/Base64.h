#pragma once

#include <string>
#include <string_view>

// Base64 with the standard alphabet, '=' filling the last group of four and
// no line breaks, as "Authorization: Basic" wants it.
[[nodiscard]] std::string Base64Encode(std::string_view bytes);
