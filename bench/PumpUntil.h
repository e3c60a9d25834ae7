#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

// Runs the UI thread's event loop until `done` holds or `limit` passes;
// false on the time-out. For benchmarks that drive the real window.
template <typename Condition>
bool PumpUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}
