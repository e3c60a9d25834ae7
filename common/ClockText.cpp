/*
 * Splits seconds into clock fields by integer division.
 */
#include "common/ClockText.h"

#include <cstdio>

std::string ClockText(int32_t seconds) {
  const int32_t s = seconds < 0 ? 0 : seconds;
  char text[32];
  if (s >= 3600) {
    // 3725 gives 1:02:05, as 62 % 60 is 2.
    std::snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  }
  return text;
}
