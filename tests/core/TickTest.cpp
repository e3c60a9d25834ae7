#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/Tick.h"

namespace {

// Callers measure elapsed time as the difference of two counts modulo 2^32;
// it must follow the real passing of time in milliseconds.
TEST(TickCountTest, DifferenceFollowsElapsedMilliseconds) {
  const uint32_t before = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = TickCount() - before;
  EXPECT_GE(elapsed, 30u);     // the sleep lasts at least this long
  EXPECT_LT(elapsed, 60000u);  // seconds, not microseconds or a wrapped negative
}

}  // namespace
