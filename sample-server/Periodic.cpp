/*
 * Waits out the interval before each run of the task, the first included, and leaves the loop once
 * a stop is requested.
 */
#include "sample-server/Periodic.h"

#include <utility>

TPeriodic::TPeriodic(std::chrono::milliseconds interval, std::function<void()> task)
    : interval_(interval),
      task_(std::move(task)),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void TPeriodic::Run(const std::stop_token& stop) {
  for (;;) {
    {
      // The predicate stays false, so a spurious wake-up goes back to waiting.
      std::unique_lock lock(mutex_);
      (void)wake_.wait_for(lock, stop, interval_, [] { return false; });
    }
    if (stop.stop_requested()) return;
    task_();
  }
}
