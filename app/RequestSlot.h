#pragma once

#include <QString>
#include <functional>
#include <utility>

#include "support/Thread.h"

class QLabel;
class TWakeWait;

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
// (Ended) clears the busy state. A request started with a way to make it
// again is handed to the wait for a sleeping server when it cannot reach
// the server; any request start and Terminate call that wait off. UI thread
// only.
class TRequestSlot {
 public:
  TRequestSlot(TStatusBar& status, TWakeWait& wake) : FStatus(status), FWake(wake) {}

  // `status` null leaves the status bar's text as it is.
  template <class T, class... Args>
  void Start(const char* status, TCursor cursor, Args&&... args) {
    Terminate();
    ShowBusy(status, cursor);
    FCurrent = StartThread<T>(std::forward<Args>(args)...);
    // No thread to run it (logged by the launch): nothing is under way.
    if (!FCurrent) Ended();
  }
  // Start, and when the request cannot reach the server, `again` makes it
  // again once the server answers after a wait. A request made again so is
  // not handed to another wait: failing again, it fails as any request.
  template <class T, class... Args>
  void StartRetryable(std::function<void()> again, const char* status, TCursor cursor,
                      Args&&... args) {
    Start<T>(status, cursor, std::forward<Args>(args)...);
    if (FCurrent && !FMakingAgain) FAgain = std::move(again);
  }
  // The current worker is current no longer; the busy state stays. A wait
  // for the server ends too.
  void Terminate();
  // The current worker has reported: the busy state ends.
  void Ended();
  // The current request could not reach the server: true when a wait for
  // the server took it over (the busy state is then the wait's).
  bool ServerUnreachable();
  [[nodiscard]] bool Busy() const { return static_cast<bool>(FCurrent); }
  // What the request under way is doing now.
  void SetStatusText(const QString& text) { FStatus.SetText(text); }

 private:
  void ShowBusy(const char* status, TCursor cursor);

  TStatusBar& FStatus;
  TWakeWait& FWake;
  TThreadRef FCurrent;
  std::function<void()> FAgain;  // makes the current request again; none: nothing
  bool FMakingAgain = false;     // a request is being made again after a wait
};
