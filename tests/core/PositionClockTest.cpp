// The position clock: start, elapsed whole seconds across the tick's wrap,
// and seeks from the position reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "player/PositionClock.h"

namespace {

TEST(PositionClockTest, PositionIsTheStartPlusWholeSecondsAcrossTheWrap) {
  struct Case {
    uint32_t startTick, now;
    int32_t start, position;
  };
  const Case cases[] = {
      {1000, 11999, 0, 10},               // whole seconds only
      {0xFFFFF000u, 0x00002000u, 0, 12},  // 0x3000 ms across the wrap
      {0, 5000, 100, 105},
      {0, 10000, -50, -40},
      {0, 999, 7, 7},
      {0, 0xFFFFFFFFu, 0x7FFFFFFF, int32_t(0x7FFFFFFFu + 4294967u)},  // wraps like the machine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startTick) + "→" + std::to_string(c.now));
    uint32_t tick = c.startTick;
    TPositionClock clock([&tick] { return tick; });
    clock.SetStart(c.start);
    clock.StartCounting();
    tick = c.now;
    EXPECT_EQ(clock.Position(), c.position);
  }
}

TEST(PositionClockTest, ASeekCountsFromThePositionReached) {
  uint32_t tick = 5000;
  TPositionClock clock([&tick] { return tick; });
  clock.StartCounting();
  tick = 15500;  // ten seconds in
  EXPECT_EQ(clock.SeekTarget(-60), -50);
  EXPECT_EQ(clock.Start(), 0) << "the start moves once the stream restarts";
  clock.SetStart(-50);
  EXPECT_EQ(clock.SeekTarget(+15), -25)
      << "the seconds count from the old start tick until a restart";
  clock.SetStart(-25);
  clock.StartCounting();
  EXPECT_EQ(clock.Position(), -25);
}

}  // namespace
