#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sample-server/ChildProcess.h"
#include "sample-server/Folder.h"
#include "sample-server/StreamSlots.h"

// A stream prepared by a start request. Each fetch of its URL runs ffmpeg
// afresh (a player may reconnect); a later fetch ends the earlier one's
// process. A running process holds a place in the count of streams.
// A recording's stream holds the file opened when it was started and hands
// it to each of its ffmpeg processes.
class TStream {
 public:
  TStream(std::string id, std::chrono::steady_clock::time_point readyAt, std::string ffmpeg,
          std::vector<std::string> args, std::shared_ptr<const TOpenFile> input = nullptr);
  ~TStream() { End(); }
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  [[nodiscard]] const std::string& Id() const { return id_; }
  [[nodiscard]] bool IsReady() const { return std::chrono::steady_clock::now() >= readyAt_; }
  // A start past the end of a recording: the stream has no bytes.
  [[nodiscard]] bool IsEmpty() const { return args_.empty(); }
  // Starts ffmpeg for a fetch by `client`, ending the one an earlier fetch
  // started. Null once the stream has ended, and when `slots` has no room
  // for the fetch: then `refusal` says why, and an earlier fetch goes on.
  // Throws std::system_error when ffmpeg cannot start.
  [[nodiscard]] std::shared_ptr<TChildProcess> StartProcess(const std::string& client,
                                                            TStreamSlots& slots,
                                                            std::string& refusal);
  // The fetch that `process` was started for has ended (the process has
  // been reaped): the stream lets go of it and gives its place in the
  // count back.
  void Finished(const TChildProcess& process);
  // Now while a fetch is being sent; else when the last fetch ended, or
  // when the stream was made if it has had none.
  [[nodiscard]] std::chrono::steady_clock::time_point LastUsed() const;
  // Ends the stream and its ffmpeg process.
  void End();

 private:
  const std::string id_;
  const std::chrono::steady_clock::time_point readyAt_;
  const std::string ffmpeg_;
  const std::vector<std::string> args_;
  const std::shared_ptr<const TOpenFile> input_;  // null for a live channel
  mutable std::mutex mutex_;
  std::shared_ptr<TChildProcess> process_;
  std::unique_ptr<TStreamSlots::TSlot> slot_;  // held while process_ runs for a fetch
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastUsed_ = std::chrono::steady_clock::now();
};
