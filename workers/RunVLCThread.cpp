#include "workers/RunVLCThread.h"

#include <chrono>
#include <thread>

#include "player/PlayerProcess.h"
#include "support/Log.h"
#include "workers/PlaybackHost.h"

namespace {
constexpr int kForegroundChecks = 5;
constexpr auto kForegroundInterval = std::chrono::milliseconds(1000);
}  // namespace

TRunVLCThread::TRunVLCThread(IPlayerHost& host, std::string path, std::vector<std::string> params)
    : FHost(host), FPath(std::move(path)), FParams(std::move(params)) {}

void TRunVLCThread::Execute() {
  TResult<TPlayerProcess> player = TPlayerProcess::Start(FPath, FParams);
  if (!player) {
    qCWarning(lcTavelin).noquote()
        << "the player could not be started:" << QString::fromStdString(player.Error());
    ReportExit();
    return;
  }
  // On Linux the player ends with this thread (TPlayerProcess), so nothing
  // may end the thread before the player: not the window's end, not a
  // failure on the way to the wait.
  try {
    KeepWindowInFront();
  } catch (...) {
    qCWarning(lcTavelin) << "the player's window could not be watched:" << CurrentExceptionText();
  }
  player->Wait();
  ReportExit();
}

void TRunVLCThread::KeepWindowInFront() {
  // The player may take the foreground as its window opens; the user picked
  // in this window, so it comes back. The window is asked on the UI thread,
  // and only while this player is still the window's: a stopped player's
  // thread may outlive the window.
  // A player the window has stopped is no longer its concern: the thread
  // goes straight to waiting, so the ended player is reaped at once.
  for (int i = 0; i < kForegroundChecks && !Terminated(); ++i) {
    std::this_thread::sleep_for(kForegroundInterval);
    bool stillInFront = true;
    Synchronize([this, &stillInFront] {
      if (!Terminated()) stillInFront = FHost.BringToFront();
    });
    if (!stillInFront) break;
  }
}

void TRunVLCThread::ReportExit() {
  if (Terminated()) return;
  // Checked again on the UI thread: the window may stop this player while
  // the step waits its turn.
  Synchronize([this] {
    if (!Terminated()) FHost.PlayerExited();
  });
}
