#pragma once

#include <QString>

class QSlider;
namespace Ui {
class TMainForm;
}

// What a screen reader reads of the window's controls (through AT-SPI on
// Linux, UI Automation on Windows): each list the name of its page, each
// text box and the quality box the label beside it, the position bar its
// name and, as its value, the position as text; the status bar reads its
// text (TStatusBar keeps that name).
class TScreenReader {
 public:
  // Names the controls of `controls`; the position bar's value text from now on.
  static void NameControls(Ui::TMainForm& controls);
  // The position bar's value as read: "12:34 / 45:00" (position / length);
  // the position alone while no recording plays.
  [[nodiscard]] static QString PositionText(const QSlider& bar);
};
