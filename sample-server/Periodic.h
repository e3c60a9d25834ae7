#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs a task on a thread of its own at a steady interval, until destroyed.
class TPeriodic {
 public:
  TPeriodic(std::chrono::milliseconds interval, std::function<void()> task);
  ~TPeriodic() = default;  // the thread is told to stop and joined
  TPeriodic(const TPeriodic&) = delete;
  TPeriodic& operator=(const TPeriodic&) = delete;

 private:
  void Run(const std::stop_token& stop);

  const std::chrono::milliseconds interval_;
  const std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable_any wake_;  // woken by the stop request
  std::jthread thread_;               // last: it stops before the rest goes
};
