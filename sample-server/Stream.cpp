#include "sample-server/Stream.h"

#include <utility>

TStream::TStream(std::string id, std::chrono::steady_clock::time_point readyAt, std::string ffmpeg,
                 std::vector<std::string> args, std::shared_ptr<const TOpenFile> input)
    : id_(std::move(id)),
      readyAt_(readyAt),
      ffmpeg_(std::move(ffmpeg)),
      args_(std::move(args)),
      input_(std::move(input)) {}

std::shared_ptr<TChildProcess> TStream::StartProcess() {
  std::lock_guard lock(mutex_);
  if (ended_) return nullptr;
  if (process_) process_->Kill();
  process_ = TChildProcess::Start(ffmpeg_, args_, input_ ? input_->Fd() : -1);
  return process_;
}

void TStream::End() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  if (process_) process_->Kill();
  process_.reset();
}
