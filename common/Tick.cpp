#include "common/Tick.h"

#include <chrono>

uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // Keeping the low 32 bits gives the wrapping count callers subtract modulo 2^32.
  return static_cast<uint32_t>(ms);
}
