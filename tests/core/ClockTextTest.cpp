// Positions as people read them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "common/ClockText.h"

namespace {

TEST(ClockTextTest, MinutesBelowAnHourHoursFromOne) {
  // Hours do not wrap at 24: INT32_MAX is 2147483647, of which 596523 hours take 2147482800, and
  // the 847 seconds left are 14:07. Negative input shows as zero.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0:00"},       {5, "0:05"},       {754, "12:34"}, {3599, "59:59"},
      {3600, "1:00:00"}, {3723, "1:02:03"}, {-7, "0:00"},   {INT32_MAX, "596523:14:07"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockText(seconds), text) << seconds;
}

}  // namespace
