#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock as a 32-bit count that wraps about every
// 49.7 days; differences are taken modulo 2^32.
[[nodiscard]] uint32_t TickCount();
