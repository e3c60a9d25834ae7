#pragma once

#include <cstddef>
#include <string>

// `bytes` bytes from the system's random source (getrandom, or
// /dev/urandom where that call is missing), as lower-case hex. Throws
// std::system_error when neither gives them.
[[nodiscard]] std::string RandomHex(size_t bytes);
