#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sample-server/ChildProcess.h"
#include "sample-server/Folder.h"
#include "sample-server/StreamSlots.h"

// Why a fetch of a stream was not started: the status of the reply and a
// short explanation.
struct TFetchRefusal {
  int status = 0;
  std::string text;
};

// A stream prepared by a start request. Each fetch of its URL runs ffmpeg
// afresh (a player may reconnect); a later fetch ends the earlier one's
// process. A running process holds a place in the count of streams.
// A recording's stream is given the file opened and checked when it was
// started, and hands it to its ffmpeg. It holds the file until the first
// fetch ends, and after that only while a fetch is being sent: each one
// opens the file anew through `openAgain`, which gives it only while it is
// still the file that was checked. A stream whose fetch has ended holds no
// descriptor, however long its address is kept.
class TStream {
 public:
  // Opens the stream's recording again; null when it is no longer the one
  // that was checked.
  using TOpenAgain = std::function<std::shared_ptr<const TOpenFile>()>;

  TStream(std::string id, std::chrono::steady_clock::time_point readyAt, std::string ffmpeg,
          std::vector<std::string> args, std::shared_ptr<const TOpenFile> input = nullptr,
          TOpenAgain openAgain = nullptr);
  ~TStream() { End(); }
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  [[nodiscard]] const std::string& Id() const { return id_; }
  [[nodiscard]] bool IsReady() const { return std::chrono::steady_clock::now() >= readyAt_; }
  // A start past the end of a recording: the stream has no bytes.
  [[nodiscard]] bool IsEmpty() const { return args_.empty(); }
  // Starts ffmpeg for a fetch by `client`, ending the one an earlier fetch
  // started. Null, with `refusal` set, once the stream has ended (404),
  // when its recording has gone or changed (404), and when `slots` has no
  // room for the fetch (503): then an earlier fetch goes on.
  // Throws std::system_error when ffmpeg cannot start.
  [[nodiscard]] std::shared_ptr<TChildProcess> StartProcess(const std::string& client,
                                                            TStreamSlots& slots,
                                                            TFetchRefusal& refusal);
  // The fetch that `process` was started for has ended (the process has
  // been reaped): the stream lets go of it and of its recording, and gives
  // its place in the count back.
  void Finished(const TChildProcess& process);
  // Now while a fetch is being sent; else when the last fetch ended, or
  // when the stream was made if it has had none.
  [[nodiscard]] std::chrono::steady_clock::time_point LastUsed() const;
  // Ends the stream and its ffmpeg process.
  void End();

 private:
  // The recording for a fetch: the one held, else opened again (outside
  // the mutex: storage may be slow to answer). Null for a live channel, and
  // when the recording cannot be had: then `refusal` is set.
  [[nodiscard]] std::shared_ptr<const TOpenFile> Input(TFetchRefusal& refusal);

  const std::string id_;
  const std::chrono::steady_clock::time_point readyAt_;
  const std::string ffmpeg_;
  const std::vector<std::string> args_;
  const TOpenAgain openAgain_;  // null for a live channel
  mutable std::mutex mutex_;
  std::shared_ptr<const TOpenFile> input_;  // held until a fetch ends
  std::shared_ptr<TChildProcess> process_;
  std::unique_ptr<TStreamSlots::TSlot> slot_;  // held while process_ runs for a fetch
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastUsed_ = std::chrono::steady_clock::now();
};
