#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sample-server/ChildProcess.h"
#include "sample-server/Folder.h"

// A stream prepared by a start request. Each fetch of its URL runs ffmpeg
// afresh (a player may reconnect); a later fetch ends the earlier one's process.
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
  // Starts ffmpeg for a fetch; null once the stream has ended. Throws
  // std::system_error when ffmpeg cannot start.
  [[nodiscard]] std::shared_ptr<TChildProcess> StartProcess();
  // Ends the stream and its ffmpeg process.
  void End();

 private:
  const std::string id_;
  const std::chrono::steady_clock::time_point readyAt_;
  const std::string ffmpeg_;
  const std::vector<std::string> args_;
  const std::shared_ptr<const TOpenFile> input_;  // null for a live channel
  std::mutex mutex_;
  std::shared_ptr<TChildProcess> process_;
  bool ended_ = false;
};
