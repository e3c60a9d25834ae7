#pragma once

#include <QString>
#include <utility>

#include "support/Thread.h"

class QLabel;

// The status bar's one panel and the application's cursor. The text set
// before the panel exists (a request that left while the window was being
// built) is shown once it is attached; the status bar's accessible name is
// the same text.
class TStatusBar {
 public:
  void Attach(QLabel* panel);
  void SetText(const QString& text);
  [[nodiscard]] QString Text() const;
  // The application-wide cursor: the hourglass, or the default arrow.
  static void SetHourglass(bool on);

 private:
  // The text on the panel, and as the status bar's name.
  void Show();

  QLabel* FPanel = nullptr;
  QString FText;
};

// The cursor a request start leaves.
enum class TCursor { Arrow, Hourglass };

// The window's one current request worker. Every request starts here: the
// current worker is no longer current (it runs on, but its result is
// dropped), the status bar shows what runs and the cursor is set, and the
// new worker becomes current. Only the current worker reports; its end
// (Ended) clears the busy state. UI thread only.
class TRequestSlot {
 public:
  explicit TRequestSlot(TStatusBar& status) : FStatus(status) {}

  // `status` null leaves the status bar's text as it is.
  template <class T, class... Args>
  void Start(const char* status, TCursor cursor, Args&&... args) {
    Terminate();
    ShowBusy(status, cursor);
    FCurrent = StartThread<T>(std::forward<Args>(args)...);
    // No thread to run it (logged by the launch): nothing is under way.
    if (!FCurrent) Ended();
  }
  // The current worker is current no longer; the busy state stays.
  void Terminate();
  // The current worker has reported: the busy state ends.
  void Ended();
  [[nodiscard]] bool Busy() const { return static_cast<bool>(FCurrent); }
  // What the request under way is doing now.
  void SetStatusText(const QString& text) { FStatus.SetText(text); }

 private:
  void ShowBusy(const char* status, TCursor cursor);

  TStatusBar& FStatus;
  TThreadRef FCurrent;
};
