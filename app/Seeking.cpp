// The position bar of the File page: it follows the player by the program's
// own clock, and dragging it or pressing a seek button restarts the file from
// the new offset.
#include <QGuiApplication>

#include "app/MainFrm.h"
#include "app/MouseButtons.h"
#include "ui_MainFrm.h"

namespace {

// 32-bit signed addition that wraps like the machine's, without undefined behaviour.
int32_t AddWrapping(int32_t a, uint32_t b) {
  return int32_t(uint32_t(a) + b);
}

int32_t SeekSeconds(int tag) {
  switch (tag) {
    case 0:
      return -60;
    case 1:
      return -30;
    case 2:
      return -15;
    case 3:
      return 15;
    case 4:
      return 30;
    default:
      return 60;
  }
}

}  // namespace

uint32_t TMainForm::ElapsedSeconds() const {
  // Unsigned difference: the tick's wrap every 49.7 days does not disturb it.
  return (FTickSource() - FStartTick) / 1000u;
}

void TMainForm::Timer2Timer() {
  if (FSeeking) return;  // the user is moving the bar
  const int32_t position = AddWrapping(FStartTime, ElapsedSeconds());
  if (position > ui->TrackBar1->maximum()) return;
  SetTrackPosition(position);
}

void TMainForm::TrackBar1Change() {
  if (ui->TrackBar1->maximum() != 0) FSeeking = true;
}

void TMainForm::ApplicationEvents1Idle() {
  if (!FSeeking) return;  // the usual case: nothing to look at
  // Qt reports the buttons by their role, so the physical button is asked
  // for by the name Qt gives it.
  const Qt::MouseButton button = QtButtonOfKey(FMouseButton, MouseButtonsSwapped());
  if (QGuiApplication::mouseButtons() & button) return;  // still dragging
  FSeeking = false;
  FStartTime = ui->TrackBar1->value();
  ListBox1Click(nullptr);
}

void TMainForm::ButtonClick(int tag) {
  if (ui->TrackBar1->maximum() == 0) return;  // a live channel, or no file
  FStartTime = AddWrapping(FStartTime, ElapsedSeconds() + uint32_t(SeekSeconds(tag)));
  ListBox1Click(nullptr);
}
