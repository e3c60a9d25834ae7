#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <utility>

// The longest gap between the ticks of a 1 ms timer on the UI thread.
class TPauseWatch {
 public:
  TPauseWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    longest_ = 0;
    clock_.start();
    timer_.start(1);
  }
  // The longest gap since Start, less the timer's own millisecond.
  double Stop() {
    Tick();
    timer_.stop();
    return std::max(0.0, double(longest_) / 1e6 - 1.0);
  }

 private:
  void Tick() {
    longest_ =
        std::max(longest_, clock_.nsecsElapsed() - std::exchange(last_, clock_.nsecsElapsed()));
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};
