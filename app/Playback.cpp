#include "app/Playback.h"

#include <QApplication>
#include <QFile>
#include <QSlider>
#include <QTimer>

#include "app/Closing.h"
#include "app/MouseButtons.h"
#include "app/RequestSlot.h"
#include "app/Resume.h"
#include "app/ServerSettings.h"
#include "app/StatusTexts.h"
#include "common/ClockText.h"
#include "player/MpvIpc.h"
#include "player/PlayerCommand.h"
#include "player/RemoteControl.h"
#include "protocol/Requests.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "support/UiThread.h"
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

TPlayback::TPlayback(const TServerSettings& server, TRequestSlot& requests, TClosing& closing,
                     TResumeKeeper& resume, std::function<uint32_t()> tick)
    : FServer(server),
      FRequests(requests),
      FClosing(closing),
      FResume(resume),
      FClock(std::move(tick)) {}

TPlayback::~TPlayback() = default;

void TPlayback::Attach(QSlider* bar, QTimer* clock, QWidget* window) {
  FBar = bar;
  FClockTimer = clock;
  FWindow = window;
  FMouseButton = PrimaryButtonKey(MouseButtonsSwapped());
}

void TPlayback::PlayChannel(int index) {
  if (index < 0) return;
  StopPlayer();
  FRecording.reset();
  FClosing.MarkStreaming();
  // The channel is the row within the list shown; its page is not sent.
  StartChannel(Requests::PlayTV(index, FServer.quality));
}

void TPlayback::PlayRecording(int index, const TRecordingName& recording, bool fromStart) {
  if (index < 0) return;
  FClosing.MarkStreaming();
  StopPlayer();  // where the recording playing was is kept first
  FClock.SetStart(0);
  FRecording = std::make_unique<TRecordingName>(recording);
  FRecordingLength = -1;
  StartFile(index, FServer.quality, 0, fromStart ? TResumeTable{} : FResume.ResumeTable(recording));
}

void TPlayback::PlayFile(int index, int32_t from) {
  if (index < 0) return;
  FClosing.MarkStreaming();
  FClock.SetStart(from);
  EndPlayer(false);
  StartFile(index, FServer.quality, from, {});
}

// Each start is made again, the same request, when the server had to be
// woken first.
void TPlayback::StartChannel(const std::string& query) {
  FRequests.StartRetryable<TPlayTVThread>(
      [this, query] { StartChannel(query); }, kStatusStreamStart, TCursor::Hourglass,
      static_cast<IStreamHost&>(*this), FServer.CreateHTTP(), FServer.BaseURL(), query,
      FServer.username, FServer.password);
}

void TPlayback::StartFile(int index, int32_t quality, int32_t from, const TResumeTable& resume) {
  FRequests.StartRetryable<TPlayFileThread>(
      [this, index, quality, from, resume] { StartFile(index, quality, from, resume); },
      kStatusStreamStart, TCursor::Hourglass, static_cast<IStreamHost&>(*this),
      FServer.CreateHTTP(), FServer.BaseURL(), index, quality, from, FServer.username,
      FServer.password, resume);
}

std::optional<int32_t> TPlayback::SeekBy(int32_t seconds) {
  if (FBar->maximum() == 0) return std::nullopt;  // a live channel, or no file
  return FClock.SeekTarget(seconds);
}

void TPlayback::BarMoved() {
  if (!FMovingBar && FBar->maximum() != 0) FSeeking = true;
}

std::optional<int32_t> TPlayback::SeekReleased() {
  if (!FSeeking) return std::nullopt;  // the usual case: nothing to look at
  // Qt reports the buttons by their role, so the physical button is asked
  // for by the name Qt gives it.
  const Qt::MouseButton button = QtButtonOfKey(FMouseButton, MouseButtonsSwapped());
  if (QGuiApplication::mouseButtons() & button) return std::nullopt;  // still dragging
  FSeeking = false;
  return FBar->value();
}

void TPlayback::SetTrackPosition(int32_t value) {
  ASSERT_UI_THREAD();
  FMovingBar = true;
  FBar->setValue(value);
  FMovingBar = false;
}

void TPlayback::ClockTick() {
  if (FSeeking) return;  // the user is moving the bar
  const int32_t position = FClock.Position();
  if (position > FBar->maximum()) return;
  SetTrackPosition(position);
}

void TPlayback::EndRequest() {
  FRequests.Ended();
}

bool TPlayback::ServerUnreachable() {
  return FRequests.ServerUnreachable();
}

void TPlayback::ResetTrackBar(int32_t maximum, int32_t position) {
  ASSERT_UI_THREAD();
  // The position first, so that the new range never moves it and never
  // starts a seek.
  SetTrackPosition(0);
  if (maximum >= 0) FBar->setMaximum(maximum);
  FRecordingLength = maximum;
  FClock.SetStart(position);
  SetTrackPosition(position);
}

void TPlayback::Resuming(int32_t from) {
  ASSERT_UI_THREAD();
  FRequests.SetStatusText(
      QStringLiteral("続きから %1").arg(QString::fromStdString(ClockText(from))));
}

std::optional<std::string> TPlayback::PlayerTarget(const std::string& playerUrl) {
  if (!FServer.HasLogin()) return playerUrl;
  // A login reaches the player in a playlist only this user can read, never
  // on its command line, which every user of the machine can read.
  TResult<TPrivatePlaylist> playlist = TPrivatePlaylist::Create(playerUrl);
  if (!playlist) {
    qCWarning(lcTavelin).noquote()
        << "the player could not be given the login:" << QString::fromStdString(playlist.Error());
    return std::nullopt;
  }
  std::string path = playlist->PathArgument();
  FPlaylist = std::move(playlist.Value());
  return path;
}

std::optional<std::vector<std::string>> TPlayback::PlayerArgs(const std::string& path,
                                                              const std::string& target) {
  if (PlayerKindOf(path) == TPlayerKind::Vlc) return PlayerArguments(target, FServer.vlcPort);
  TResult<TMpvEndpoint> endpoint = TMpvEndpoint::Create();
  if (!endpoint) {
    qCWarning(lcTavelin).noquote()
        << "mpv could not be given its IPC:" << QString::fromStdString(endpoint.Error());
    return std::nullopt;
  }
  FMpv = std::move(endpoint.Value());
  return MpvArguments(target, FMpv->Name());
}

void TPlayback::StartPlayer(const std::string& playerUrl) {
  ASSERT_UI_THREAD();
  EndPlayer(false);
  const std::string path = PlayerPath(FServer.vlcPath);
  const std::optional<std::string> target = PlayerTarget(playerUrl);
  std::optional<std::vector<std::string>> args;
  if (target) args = PlayerArgs(path, *target);
  if (args) {
    FVLCThread = StartThread<TRunVLCThread>(static_cast<IPlayerHost&>(*this), path, *args);
  }
  FClock.StartCounting();
  if (FVLCThread) {
    FClockTimer->start();
  } else {
    PlayerExited();  // no player could be started: as if it had ended at once
  }
}

void TPlayback::StopPlayer() {
  EndPlayer(true);
}

void TPlayback::KeepPosition(bool askPlayer) {
  if (!FRecording || FRecordingLength <= 0) return;
  int32_t position = FClock.Position();
  // The player knows best how far it got; the client's own clock stands in
  // for a player that does not say (within a short time).
  if (askPlayer) {
    const TResult<int32_t> played =
        FMpv ? AskMpvPlayedSeconds(FMpv->Name()) : AskPlayedSeconds(FServer.vlcPort);
    if (played) {
      position = int32_t(uint32_t(FClock.Start()) + uint32_t(played.Value()));
    } else {
      qCInfo(lcTavelin).noquote() << "the player did not say how far it played:"
                                  << QString::fromStdString(played.Error());
    }
  }
  FResume.Stopped(FResume.Key(*FRecording, FRecordingLength), position);
}

void TPlayback::EndPlayer(bool keep) {
  if (FVLCThread) {
    if (keep) KeepPosition(true);
    // The player's thread then reports nothing when the player ends.
    FVLCThread.Terminate();
    // A player that does not take it runs on, no longer the window's.
    const TResult<void> sent = FMpv ? SendMpvCommand(FMpv->Name(), kMpvQuit)
                                    : SendRemoteLine(FServer.vlcPort, PlayerEndLine());
    if (!sent) {
      qCInfo(lcTavelin).noquote() << "the player's remote control did not take the end line:"
                                  << QString::fromStdString(sent.Error());
    }
    FVLCThread = {};
  }
  FPlaylist.reset();
  FMpv.reset();
  if (FClockTimer) FClockTimer->stop();
}

void TPlayback::PlayerExited() {
  ASSERT_UI_THREAD();
  if (FVLCThread) KeepPosition(false);
  FVLCThread = {};
  FPlaylist.reset();
  FMpv.reset();
  FClockTimer->stop();
  SetTrackPosition(0);
  FBar->setMaximum(0);  // seeking is off until a file starts again
}

bool TPlayback::BringToFront() {
  ASSERT_UI_THREAD();
#ifdef Q_OS_WIN
  // On a Windows desktop the system's foreground window is what the player
  // takes; Qt's active window only follows it.
  if (QGuiApplication::platformName() == QLatin1String("windows")) {
    const auto window = reinterpret_cast<HWND>(FWindow->winId());
    if (GetForegroundWindow() == window) return true;
    SetForegroundWindow(window);
    return false;
  }
#endif
  if (QApplication::activeWindow() == FWindow) return true;
  FWindow->raise();
  FWindow->activateWindow();
  return false;
}
