#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// Where a recording's player is, by the program's own clock: the second the
// stream started from, plus the whole seconds since the player started. The
// tick is a millisecond counter that wraps every 49.7 days; the unsigned
// difference is not disturbed by the wrap. Seconds wrap like 32-bit machine
// integers, never overflowing.
class TPositionClock {
 public:
  explicit TPositionClock(std::function<uint32_t()> tick) : tick_(std::move(tick)) {}

  // The stream starts from `from` seconds.
  void SetStart(int32_t from) { start_ = from; }
  [[nodiscard]] int32_t Start() const { return start_; }
  // The player starts now: the seconds count from here.
  void StartCounting() { startTick_ = tick_(); }

  [[nodiscard]] uint32_t ElapsedSeconds() const { return (tick_() - startTick_) / 1000u; }
  // The start plus the seconds elapsed.
  [[nodiscard]] int32_t Position() const { return Add(start_, ElapsedSeconds()); }
  // Where a seek by `seconds` from the position reached restarts the stream;
  // the start itself moves when the stream restarts there (SetStart).
  [[nodiscard]] int32_t SeekTarget(int32_t seconds) const {
    return Add(start_, ElapsedSeconds() + static_cast<uint32_t>(seconds));
  }

 private:
  static int32_t Add(int32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
  }

  std::function<uint32_t()> tick_;
  int32_t start_ = 0;
  uint32_t startTick_ = 0;
};
