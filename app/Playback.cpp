// Playing channels and files: the channel lists' pick, and the player that
// shows the stream.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include "app/MainFrm.h"
#include "app/StatusTexts.h"
#include "player/PlayerCommand.h"
#include "player/RemoteControl.h"
#include "protocol/Requests.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "support/UiThread.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"
#include "workers/PlayThreads.h"
#include "workers/RunVLCThread.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The player's path, kept as code page 932 text like every setting, as the
// process start takes it: in the file system's own encoding (as the check at
// start-up found the file), UTF-8 on Windows.
std::string PlayerPath(const std::string& setting) {
#ifdef _WIN32
  return FromCp932(setting).toUtf8().toStdString();
#else
  return QFile::encodeName(FromCp932(setting)).toStdString();
#endif
}

}  // namespace

void TMainForm::ListBox2Click(TListBox* sender) {
  const int index = sender->ItemIndex();
  if (index < 0) return;
  StopPlayer();
  FStreaming = true;
  // The channel is the row within the list shown; its page is not sent.
  StartRequest<TPlayTVThread>(kStatusStreamStart, TCursor::Hourglass,
                              static_cast<IStreamHost&>(*this), CreateHTTP(), FBaseURL,
                              Requests::PlayTV(index, FQuality));
}

void TMainForm::ResetTrackBar(int32_t maximum) {
  ASSERT_UI_THREAD();
  // The position first, so that the new range never moves it and never
  // raises the bar's change handler.
  SetTrackPosition(0);
  if (maximum >= 0) ui->TrackBar1->setMaximum(maximum);
}

void TMainForm::StartPlayer(const std::string& streamUrl) {
  ASSERT_UI_THREAD();
  StopPlayer();
  const std::optional<std::string> playerUrl = BuildPlayerUrl(streamUrl, FUsername, FPassword);
  // The stream worker has already refused any URL this would refuse.
  if (!playerUrl) return;
  // A login reaches the player in a playlist only this user can read, never
  // on its command line, which every user of the machine can read.
  std::string target = *playerUrl;
  if (!FUsername.empty() || !FPassword.empty()) {
    TResult<TPrivatePlaylist> playlist = TPrivatePlaylist::Create(*playerUrl);
    if (!playlist) {
      qCWarning(lcTavelin).noquote()
          << "the player could not be given the login:" << QString::fromStdString(playlist.Error());
      PlayerExited();
      return;
    }
    target = playlist->PathArgument();
    FPlaylist = std::move(playlist.Value());
  }
  FVLCThread = StartThread<TRunVLCThread>(static_cast<IPlayerHost&>(*this), PlayerPath(FVLCPath),
                                          PlayerArguments(target, FVLCPort));
  FStartTick = FTickSource();
  if (FVLCThread) {
    Timer2->start();
  } else {
    PlayerExited();  // no thread to run the player: as if it had ended at once
  }
}

void TMainForm::StopPlayer() {
  if (FVLCThread) {
    // The player's thread then reports nothing when the player ends.
    FVLCThread.Terminate();
    if (const TResult<void> sent = SendRemoteLine(FVLCPort, PlayerEndLine()); !sent) {
      qCInfo(lcTavelin).noquote() << "the player's remote control did not take the end line:"
                                  << QString::fromStdString(sent.Error());
    }
    FVLCThread = {};
  }
  FPlaylist.reset();
  Timer2->stop();
}

void TMainForm::PlayerExited() {
  ASSERT_UI_THREAD();
  FVLCThread = {};
  FPlaylist.reset();
  Timer2->stop();
  SetTrackPosition(0);
  ui->TrackBar1->setMaximum(0);  // seeking is off until a file starts again
}

bool TMainForm::BringToFront() {
  ASSERT_UI_THREAD();
#ifdef Q_OS_WIN
  // On a Windows desktop the system's foreground window is what the player
  // takes; Qt's active window only follows it.
  if (QGuiApplication::platformName() == QLatin1String("windows")) {
    const auto window = reinterpret_cast<HWND>(winId());
    if (GetForegroundWindow() == window) return true;
    SetForegroundWindow(window);
    return false;
  }
#endif
  if (QApplication::activeWindow() == this) return true;
  raise();
  activateWindow();
  return false;
}
