/*
 * Holds a window close back until a stop request to the server is through. MayClose starts the
 * timer and the request, so Attach must have run by then. StreamingStopped clears the flag, which
 * lets the close that CloseWindow makes pass MayClose.
 */
#include "app/Closing.h"

#include <QTimer>

#include "app/RequestSlot.h"
#include "app/ServerSettings.h"
#include "app/StatusTexts.h"
#include "support/UiThread.h"

TClosing::TClosing(const TServerSettings& server, TRequestSlot& requests)
    : FServer(server), FRequests(requests) {}

void TClosing::Attach(QTimer* timer, std::function<void()> closeWindow) {
  FTimer = timer;
  FCloseWindow = std::move(closeWindow);
}

bool TClosing::MayClose() {
  // Nothing to stop, or Force was called: no request goes out.
  if (!FStreaming || FForceClose) return true;
  // The ten seconds count from the first close held back.
  if (!FTimer->isActive()) FTimer->start();
  FRequests.Start<TStreamingStopThread>(kStatusStreamStop, TCursor::Hourglass,
                                        static_cast<IStopHost&>(*this), FServer.CreateHTTP(),
                                        FServer.BaseURL());
  return false;
}

void TClosing::EndRequest() {
  FRequests.Ended();
}

void TClosing::StreamingStopped() {
  ASSERT_UI_THREAD();
  FStreaming = false;
}

void TClosing::CloseWindow() {
  ASSERT_UI_THREAD();
  if (FCloseWindow) FCloseWindow();
}
