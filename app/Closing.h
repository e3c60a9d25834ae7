#pragma once

#include <functional>

#include "workers/StreamingStopThread.h"

class QTimer;
class TRequestSlot;
struct TServerSettings;

// Closing the window while the server may still stream for us: the server
// is asked to stop first, and the window closes when that request has ended,
// or ten seconds after the first close that was held back. UI thread only.
class TClosing : public IStopHost {
 public:
  TClosing(const TServerSettings& server, TRequestSlot& requests);

  // `timer` fires ten seconds after the first close held back;
  // `closeWindow` closes the window as the user's close button does.
  void Attach(QTimer* timer, std::function<void()> closeWindow);

  // A pick asked the server for something: closing asks it to stop.
  void MarkStreaming() { FStreaming = true; }
  [[nodiscard]] bool Streaming() const { return FStreaming; }
  [[nodiscard]] bool Forced() const { return FForceClose; }

  // Every close of the window comes here: false holds it back while the
  // server is asked to stop.
  [[nodiscard]] bool MayClose();
  // The ten seconds are over: the next close goes through.
  void Force() { FForceClose = true; }

  // What the stop request reports.
  void EndRequest() override;
  void StreamingStopped() override;
  void CloseWindow() override;

 private:
  const TServerSettings& FServer;
  TRequestSlot& FRequests;
  QTimer* FTimer = nullptr;
  std::function<void()> FCloseWindow;
  bool FStreaming = false;
  bool FForceClose = false;
};
