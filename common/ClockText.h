#pragma once

#include <cstdint>
#include <string>

// A position in a recording as people read it: "m:ss" below an hour,
// "h:mm:ss" from an hour on; a negative one as 0:00.
[[nodiscard]] std::string ClockText(int32_t seconds);
