#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/MpvIpc.h"
#include "player/PositionClock.h"
#include "player/PrivatePlaylist.h"
#include "support/Thread.h"
#include "workers/PlayThreads.h"
#include "workers/PlaybackHost.h"

class QSlider;
class QTimer;
class QWidget;
class TClosing;
class TRequestSlot;
class TResumeKeeper;
struct TRecordingName;
struct TServerSettings;

// Playing channels and recordings: the stream start, the player and its
// thread, the position bar and the clock that moves it, seeking, and the
// player's end at the next pick and at the program's end. UI thread only.
class TPlayback : public IStreamHost, public IPlayerHost {
 public:
  // `tick` is the millisecond tick the position clock reads.
  TPlayback(const TServerSettings& server, TRequestSlot& requests, TClosing& closing,
            TResumeKeeper& resume, std::function<uint32_t()> tick);
  ~TPlayback();

  // The position bar, the clock's one-second timer, and the window the
  // player gives the foreground back to.
  void Attach(QSlider* bar, QTimer* clock, QWidget* window);

  // Plays channel `index` of the channel list shown.
  void PlayChannel(int index);
  // The user picked the recording at row `index` of the File page's list:
  // it plays from where it was left (its length is asked first and becomes
  // the bar's range), or from its start when `fromStart` is set or nothing
  // is kept of it.
  void PlayRecording(int index, const TRecordingName& recording, bool fromStart);
  // Restarts the recording playing, at row `index`, from `from` seconds (a
  // seek: the recording's kept position is not touched). From 0 its length
  // is asked again.
  void PlayFile(int index, int32_t from);

  // Where the file restarts when moved by `seconds` from the position
  // reached (PlayFile then restarts it there); none while nothing seekable
  // plays (a live channel, no file).
  [[nodiscard]] std::optional<int32_t> SeekBy(int32_t seconds);
  // The bar moved; only the user's moves count, and they start a seek.
  void BarMoved();
  // Once the user has let go of the bar after moving it, the released
  // position, where the file restarts (PlayFile), is returned; none while no
  // seek is under way or the button is still down.
  [[nodiscard]] std::optional<int32_t> SeekReleased();
  // Moves the position bar as the program does: no seek starts.
  void SetTrackPosition(int32_t value);
  // The clock's tick: the bar follows the player by the elapsed seconds.
  void ClockTick();

  // Ends the known player through its remote-control port (mpv: its IPC)
  // and stops the clock; a recording's position is kept.
  void StopPlayer();

  [[nodiscard]] bool PlayerRunning() const { return static_cast<bool>(FVLCThread); }
  [[nodiscard]] int32_t StartTime() const { return FClock.Start(); }
  // Where the recording is by the program's clock.
  [[nodiscard]] TPositionClock& Clock() { return FClock; }
  [[nodiscard]] bool Seeking() const { return FSeeking; }
  // The physical mouse button that drags the bar (1 left, 2 right).
  [[nodiscard]] int32_t MouseButton() const { return FMouseButton; }

  // What the stream start and the player thread report.
  void EndRequest() override;
  bool ServerUnreachable() override;
  void ResetTrackBar(int32_t maximum, int32_t position) override;
  void Resuming(int32_t from) override;
  void StartPlayer(const std::string& playerUrl) override;
  void PlayerExited() override;
  bool BringToFront() override;

 private:
  // The stream start requests: a channel's (`query`, relative to the base
  // URL), a recording's at row `index` from `from` seconds (from 0: its
  // length asked first, a kept position looked up in `resume`).
  void StartChannel(const std::string& query);
  void StartFile(int index, int32_t quality, int32_t from, const TResumeTable& resume);
  // Ends the known player; `keep`: the recording's position is kept.
  void EndPlayer(bool keep);
  // The recording's player ended, or is about to be ended: where it got is
  // kept. `askPlayer`: the player is still there to say how far it played.
  void KeepPosition(bool askPlayer);
  // What the player is told to play: the URL itself, or with a login the
  // path of a private playlist that holds it; none when that cannot be made.
  [[nodiscard]] std::optional<std::string> PlayerTarget(const std::string& playerUrl);
  // The arguments that start the player at `path` on `target`: VLC's with
  // its remote control, or mpv's with a new IPC endpoint (kept in FMpv);
  // none when that endpoint cannot be had.
  [[nodiscard]] std::optional<std::vector<std::string>> PlayerArgs(const std::string& path,
                                                                   const std::string& target);
  const TServerSettings& FServer;
  TRequestSlot& FRequests;
  TClosing& FClosing;
  TResumeKeeper& FResume;
  // The recording picked last and its length (-1 until the server gave
  // it), while a recording plays; none for a channel.
  std::unique_ptr<TRecordingName> FRecording;
  int32_t FRecordingLength = -1;
  QSlider* FBar = nullptr;
  QTimer* FClockTimer = nullptr;
  QWidget* FWindow = nullptr;
  TThreadRef FVLCThread;  // the player thread while a player runs, or none
  // The playlist that hands the player a login, while that player may read it.
  std::optional<TPrivatePlaylist> FPlaylist;
  // mpv's IPC endpoint while the player is mpv; VLC is reached on its port.
  std::optional<TMpvEndpoint> FMpv;
  TPositionClock FClock;
  bool FSeeking = false;
  bool FMovingBar = false;  // the program moves the bar
  int32_t FMouseButton = 0;
};
