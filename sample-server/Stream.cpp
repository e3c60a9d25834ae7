/*
 * Runs one ffmpeg at a time for a stream, across repeated fetches. StartProcess gets the input,
 * then a place in the count, and only then replaces the running process; Finished or End gives all
 * three back. The process, slot and input change together under one mutex, which is released while
 * the recording is reopened.
 */
#include "sample-server/Stream.h"

#include <system_error>
#include <utility>

TStream::TStream(std::string id, std::chrono::steady_clock::time_point readyAt, std::string ffmpeg,
                 std::vector<std::string> args, std::shared_ptr<const TOpenFile> input,
                 TOpenAgain openAgain)
    : id_(std::move(id)),
      readyAt_(readyAt),
      ffmpeg_(std::move(ffmpeg)),
      args_(std::move(args)),
      openAgain_(std::move(openAgain)),
      input_(std::move(input)) {}

std::shared_ptr<const TOpenFile> TStream::Input(TFetchRefusal& refusal) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) {
      refusal = {404, "no such stream"};
      return nullptr;
    }
    // A null input without openAgain_ is no failure, so refusal stays untouched.
    if (input_ || !openAgain_) return input_;
  }
  std::shared_ptr<const TOpenFile> input = openAgain_();
  if (!input) refusal = {404, "the recording has gone or changed"};
  return input;
}

std::shared_ptr<TChildProcess> TStream::StartProcess(const std::string& client, TStreamSlots& slots,
                                                     TFetchRefusal& refusal) {
  // Cleared first because the status, not a null input, tells StartProcess that Input failed.
  refusal = {};
  std::shared_ptr<const TOpenFile> input = Input(refusal);
  if (refusal.status != 0) return nullptr;
  std::lock_guard lock(mutex_);
  // Checked again: End may have run while Input was working without the mutex.
  if (ended_) {
    refusal = {404, "no such stream"};
    return nullptr;
  }
  // A fetch again (a player reconnecting) takes over the earlier one's place.
  std::string noRoom;
  if (slot_ ? !slots.Move(*slot_, client, noRoom) : !(slot_ = slots.Take(client, noRoom))) {
    refusal = {503, noRoom};
    if (!process_) input_.reset();  // nothing is being sent
    return nullptr;
  }
  if (process_) process_->Kill();
  input_ = std::move(input);
  try {
    process_ = TChildProcess::Start(ffmpeg_, args_, input_ ? input_->Fd() : -1);
  } catch (const std::system_error&) {
    process_.reset();
    slot_.reset();
    input_.reset();
    throw;
  }
  return process_;
}

void TStream::Finished(const TChildProcess& process) {
  std::lock_guard lock(mutex_);
  // A fetch that was replaced reports late, when process_ is already its successor; letting go
  // then would take the slot and input from the running fetch.
  if (process_.get() != &process) return;
  // The fetch holds the process still; its pipes close when that goes.
  process_.reset();
  slot_.reset();
  input_.reset();  // a fetch again opens it anew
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
  input_.reset();
}
