#pragma once

#include <sys/types.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "tests/fixtures/SampleServerProcess.h"
#include "tests/fixtures/StandInLog.h"

class TMainForm;

// What the long run drives: a folder of short recordings (one at the top, two
// in a sub-folder), the built sample server over it as a child process, and
// the window with the stand-in player as its player. The window is made anew
// after each close, as a user starts the program again; each window has a
// stand-in log of its own, so no log grows without end.
class TSoakWorld {
 public:
  // Makes the recordings and starts the server; throws std::runtime_error
  // with what failed.
  TSoakWorld();
  ~TSoakWorld();
  TSoakWorld(const TSoakWorld&) = delete;
  TSoakWorld& operator=(const TSoakWorld&) = delete;

  // A new window (and stand-in log), shown; false when its first list did
  // not come.
  [[nodiscard]] bool OpenWindow();
  // Destroys the window, which ends its player.
  void DropWindow();

  [[nodiscard]] TMainForm& Form() const { return *form_; }
  // Where the windows opened from now on show their errors.
  void SetErrorSink(std::function<void(const QString&)> sink) { errorSink_ = std::move(sink); }
  [[nodiscard]] const TStandInLog& PlayerLog() const { return *log_; }
  [[nodiscard]] pid_t ServerPid() const { return server_->Pid(); }
  [[nodiscard]] uint16_t ServerPort() const { return server_->Port(); }

  // Reads what the server logged since the last call: the requests it
  // answered and the stop requests among them, added up since the start.
  void ReadServerLog();
  [[nodiscard]] long Requests() const { return requests_; }
  [[nodiscard]] long StopRequests() const { return stopRequests_; }

  // The live (not zombie) stand-in players of this process, and the live
  // ffmpeg processes of the server.
  [[nodiscard]] static int LivePlayers();
  [[nodiscard]] int LiveEncoders() const;

 private:
  TTempFolder folder_;
  std::unique_ptr<TSampleServerProcess> server_;
  QString settings_;
  std::unique_ptr<TStandInLog> log_;
  std::unique_ptr<TMainForm> form_;
  std::function<void(const QString&)> errorSink_;
  std::string pendingLine_;  // the server's last line, not yet whole
  long requests_ = 0;
  long stopRequests_ = 0;
};
