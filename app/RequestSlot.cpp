#include "app/RequestSlot.h"

#include <QGuiApplication>
#include <QLabel>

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
}

void TRequestSlot::Ended() {
  ASSERT_UI_THREAD();
  FCurrent = {};
  TStatusBar::SetHourglass(false);
  FStatus.SetText({});
}

void TRequestSlot::ShowBusy(const char* status, TCursor cursor) {
  if (status) FStatus.SetText(QString::fromUtf8(status));
  TStatusBar::SetHourglass(cursor == TCursor::Hourglass);
}
