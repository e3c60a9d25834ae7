#pragma once

// A drag of a slider's handle with the primary button (which Qt calls the
// left one, swapped or not), through the window's own mouse events, as the
// user's mouse makes it.
#include <QPoint>
#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include "tests/ui/UiTestSupport.h"

class TSliderDrag {
 public:
  // `top` is the shown window that `bar` sits in.
  TSliderDrag(QWidget& top, QSlider& bar) : top_(top), bar_(bar), handle_(HandleRect(bar)) {}

  // Presses on the middle of the handle.
  void Press() {
    x_ = handle_.center().x();
    QTest::mousePress(top_.windowHandle(), Qt::LeftButton, {}, At(x_));
  }
  // Moves to `x` (in the bar's own coordinates) 10 pixels at a time, letting
  // the events of each move run.
  void MoveTo(int x) {
    while (x_ != x) {
      x_ = std::abs(x - x_) <= 10 ? x : x_ + (x > x_ ? 10 : -10);
      QTest::mouseMove(top_.windowHandle(), At(x_));
      Pump(std::chrono::milliseconds(20));
    }
  }
  // Lets the button go where the mouse is.
  void Release() { QTest::mouseRelease(top_.windowHandle(), Qt::LeftButton, {}, At(x_)); }

 private:
  [[nodiscard]] QPoint At(int x) const {
    return bar_.mapTo(&top_, QPoint(x, handle_.center().y()));
  }
  static QRect HandleRect(QSlider& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = bar.value();
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &bar);
  }

  QWidget& top_;
  QSlider& bar_;
  QRect handle_;
  int x_ = 0;
};
