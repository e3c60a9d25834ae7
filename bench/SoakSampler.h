#pragma once

#include <QTimer>
#include <chrono>
#include <fstream>
#include <string>

class TSoakWorld;

// Every `interval` seconds from `start`, one CSV row: the elapsed seconds,
// the resident size (KiB), threads and open descriptors of this process (the
// client) and of the sample server, the live stand-in players, and the
// client's heap in use (KiB of live allocations). Every minute a line of it
// on standard output, with the machine's load average.
class TSoakSampler {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes the header and the first row (at 0 s); throws std::runtime_error
  // when the file cannot be written.
  TSoakSampler(TSoakWorld& world, const std::string& csvPath, int interval, int seconds,
               Clock::time_point start);
  TSoakSampler(const TSoakSampler&) = delete;
  TSoakSampler& operator=(const TSoakSampler&) = delete;

  // The row at `seconds` has been written.
  [[nodiscard]] bool Finished() const { return finished_; }

 private:
  void Sample();

  TSoakWorld& world_;
  std::ofstream csv_;
  const int interval_;
  const int seconds_;
  const Clock::time_point start_;
  int rows_ = 0;
  bool finished_ = false;
  QTimer timer_;
};
