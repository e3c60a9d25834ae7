#include "app/RequestSlot.h"

#include <QGuiApplication>
#include <QLabel>

#include "app/WakeWait.h"
#include "support/UiThread.h"

void TStatusBar::Attach(QLabel* panel) {
  FPanel = panel;
  Show();
}

void TStatusBar::SetText(const QString& text) {
  ASSERT_UI_THREAD();
  FText = text;
  if (FPanel) Show();
}

void TStatusBar::Show() {
  FPanel->setText(FText);
  // A screen reader reads the status bar by its text.
  if (QWidget* bar = FPanel->parentWidget()) bar->setAccessibleName(FText);
}

QString TStatusBar::Text() const {
  return FText;
}

void TStatusBar::SetHourglass(bool on) {
  ASSERT_UI_THREAD();
  if (on) {
    if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  }
}

void TRequestSlot::Terminate() {
  // The worker runs on until its request ends, but it is no longer current.
  FCurrent.Terminate();
  FCurrent = {};
  FAgain = {};
  FWake.Cancel();
}

void TRequestSlot::Ended() {
  ASSERT_UI_THREAD();
  FCurrent = {};
  FAgain = {};
  TStatusBar::SetHourglass(false);
  FStatus.SetText({});
}

void TRequestSlot::ShowBusy(const char* status, TCursor cursor) {
  if (status) FStatus.SetText(QString::fromUtf8(status));
  TStatusBar::SetHourglass(cursor == TCursor::Hourglass);
}

bool TRequestSlot::ServerUnreachable() {
  ASSERT_UI_THREAD();
  if (!FAgain) return false;
  std::function<void()> again = std::move(FAgain);
  FAgain = {};
  const bool waiting = FWake.Begin([this, again = std::move(again)] {
    FMakingAgain = true;
    again();
    FMakingAgain = false;
  });
  if (!waiting) return false;
  // The worker is done; the wait shows itself in the status bar, and the
  // window stays usable meanwhile.
  FCurrent = {};
  TStatusBar::SetHourglass(false);
  return true;
}
