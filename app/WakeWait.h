#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/Thread.h"
#include "workers/WakeThread.h"

class QTimer;
class TStatusBar;
struct TServerSettings;

// The status bar's text while the wait runs, before the seconds left.
inline constexpr const char* kStatusWaitingForServer = "サーバーの起動を待っています… ";

// Waking a sleeping server and waiting until it answers. With a MAC address
// set and the settings page's check box on, a request that cannot reach the
// server (TRequestSlot hands it here) sends the Wake-on-LAN packets as the
// "WOL" button does, three a second apart, then asks the server again every
// interval until it takes a connection or the limit has passed; the status
// bar counts the seconds down meanwhile. When the server answers, what the
// wait was begun with is made again. The wait runs on a worker of its own
// (TWakeThread); the UI thread only counts down. Any new request, a page
// change, Esc and the window's end call it off. UI thread only.
class TWakeWait : public IWakeHost {
 public:
  // What the settings page says about waking.
  struct TSetup {
    std::string macText;  // code page 932 bytes, as typed
    bool broadcast = true;
    std::string wolPort;  // as typed; no port: the server's port
    bool enabled = true;  // the check box
  };

  TWakeWait(TServerSettings& server, TStatusBar& status, TWakeTimes times);
  ~TWakeWait();
  TWakeWait(const TWakeWait&) = delete;
  TWakeWait& operator=(const TWakeWait&) = delete;

  // The settings page changed, or start-up read the file. Armed, the
  // requests' connection attempts fail after the connect time so that a
  // server that does not answer at all is found out too.
  void SetUp(TSetup setup);
  // The check box is on and a MAC address is set that parses.
  [[nodiscard]] bool Armed() const;
  // Armed, and there is a server to wait for.
  [[nodiscard]] bool CanWait() const;

  // A request could not reach the server: when armed, the packets go out,
  // the wait begins, and `answered` runs once the server answers. False when
  // nothing was begun (not armed, no socket, no thread).
  bool Begin(std::function<void()> answered);
  // The "WOL" button has sent its packet: when armed, the same wait without
  // packets of its own.
  bool BeginAfterPacket(std::function<void()> answered);
  // The wait ends here, if one runs; nothing is made again.
  void Cancel();
  [[nodiscard]] bool Waiting() const { return static_cast<bool>(FThread); }
  [[nodiscard]] const TWakeTimes& Times() const { return FTimes; }

  void WakeEnded(bool answered) override;

  // Told when a wait begins (true) and when it ends (false): Esc calls a
  // wait off only while one runs, and is the find box's at other times.
  std::function<void(bool waiting)> waitingChanged;

 private:
  bool Start(bool packets, std::function<void()> answered);
  void ShowCountdown();
  [[nodiscard]] QString CountdownText() const;
  // Ends the wait and, when its text still shows, empties the status bar.
  void Finish();

  TServerSettings& FServer;
  TStatusBar& FStatus;
  TWakeTimes FTimes;
  TSetup FSetup;
  std::unique_ptr<QTimer> FCountdown;
  TThreadRef FThread;  // the wait's worker while it waits
  std::function<void()> FAnswered;
  std::chrono::steady_clock::time_point FDeadline;
};
