#include "sample-server/Stream.h"

#include <system_error>
#include <utility>

TStream::TStream(std::string id, std::chrono::steady_clock::time_point readyAt, std::string ffmpeg,
                 std::vector<std::string> args, std::shared_ptr<const TOpenFile> input)
    : id_(std::move(id)),
      readyAt_(readyAt),
      ffmpeg_(std::move(ffmpeg)),
      args_(std::move(args)),
      input_(std::move(input)) {}

std::shared_ptr<TChildProcess> TStream::StartProcess(const std::string& client, TStreamSlots& slots,
                                                     std::string& refusal) {
  std::lock_guard lock(mutex_);
  refusal.clear();
  if (ended_) return nullptr;
  // A fetch again (a player reconnecting) takes over the earlier one's place.
  if (slot_) {
    if (!slots.Move(*slot_, client, refusal)) return nullptr;
  } else if (!(slot_ = slots.Take(client, refusal))) {
    return nullptr;
  }
  if (process_) process_->Kill();
  try {
    process_ = TChildProcess::Start(ffmpeg_, args_, input_ ? input_->Fd() : -1);
  } catch (const std::system_error&) {
    process_.reset();
    slot_.reset();
    throw;
  }
  return process_;
}

void TStream::Finished(const TChildProcess& process) {
  std::lock_guard lock(mutex_);
  if (process_.get() != &process) return;
  // The fetch holds the process still; its pipes close when that goes.
  process_.reset();
  slot_.reset();
  lastUsed_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point TStream::LastUsed() const {
  std::lock_guard lock(mutex_);
  return process_ ? std::chrono::steady_clock::now() : lastUsed_;
}

void TStream::End() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  if (process_) process_->Kill();
  process_.reset();
  slot_.reset();
}
