#include "app/Resume.h"

#include <QDateTime>
#include <algorithm>
#include <climits>
#include <utility>

#include "watch/WatchStateFile.h"

TResumeKeeper::TResumeKeeper(QString statePath, std::function<std::string()> server)
    : FServer(std::move(server)),
      FFile(std::make_unique<TWatchStateFile>(std::move(statePath))),
      FWriter([this] { SaveLoop(); }) {}

TResumeKeeper::~TResumeKeeper() {
  if (FLoading.valid()) FLoading.wait();
  {
    const std::lock_guard lock(FMutex);
    FEnding = true;
  }
  FWake.notify_one();
  FWriter.join();
}

void TResumeKeeper::LoadAtStart() {
  // The file object is the writer's once this read has ended: the writer
  // only starts writing after TakeLoaded, as nothing is stopped before.
  FLoading = std::async(std::launch::async, [file = FFile.get()] { return file->Load(); });
}

void TResumeKeeper::TakeLoaded() {
  if (FLoading.valid()) FState = FLoading.get();
}

TWatchKey TResumeKeeper::Key(const TRecordingName& recording, int32_t length) const {
  return TWatchKey{FServer(), recording.folders, recording.name, length};
}

namespace {

// The entries of one name, of every length, in the key's order.
template <class F>
void ForEachLength(const TWatchState& state, const TWatchKey& first, F&& f) {
  const TWatchState::TEntries& entries = state.Entries();
  for (auto it = entries.lower_bound(first); it != entries.end(); ++it) {
    const TWatchKey& key = it->first;
    if (key.server != first.server || key.folders != first.folders || key.name != first.name) {
      break;
    }
    f(key, it->second);
  }
}

}  // namespace

TResumeTable TResumeKeeper::ResumeTable(const TRecordingName& recording) const {
  TResumeTable table;
  ForEachLength(FState, Key(recording, INT32_MIN), [&](const TWatchKey& key, const TWatchEntry&) {
    if (const std::optional<int32_t> from = FState.ResumeFrom(key)) {
      table.emplace_back(key.length, *from);
    }
  });
  return table;
}

TWatchKey TResumeKeeper::FolderKey(const std::vector<std::string>& folders) const {
  return TWatchKey{FServer(), folders, {}, INT32_MIN};
}

TResumeKeeper::TRowState TResumeKeeper::RowState(TWatchKey& folderKey,
                                                 std::string_view name) const {
  folderKey.name.assign(name);
  folderKey.length = INT32_MIN;
  const TWatchKey* newest = nullptr;
  const TWatchEntry* newestEntry = nullptr;
  ForEachLength(FState, folderKey, [&](const TWatchKey& key, const TWatchEntry& e) {
    if (!newestEntry || e.lastPlayed > newestEntry->lastPlayed) {
      newest = &key;
      newestEntry = &e;
    }
  });
  if (!newest) return {};
  return {FState.RowState(*newest), newestEntry->position};
}

void TResumeKeeper::Stopped(const TWatchKey& key, int32_t position) {
  TakeLoaded();  // nothing stops before start-up has taken it; this is for safety
  const std::optional<TWatchEntry> kept =
      FState.RecordStop(key, position, QDateTime::currentSecsSinceEpoch());
  if (!kept) return;
  {
    const std::lock_guard lock(FMutex);
    FChanges.emplace_back(key, *kept);
  }
  FWake.notify_one();
  if (changed) changed();
}

void TResumeKeeper::SaveLoop() {
  std::unique_lock lock(FMutex);
  while (true) {
    FWake.wait(lock, [this] { return FEnding || !FChanges.empty(); });
    if (FChanges.empty()) return;  // ending, nothing left to write
    TWatchState changes;
    changes.Merge(std::exchange(FChanges, {}));
    lock.unlock();
    // A failure is logged by the file, once per reason.
    (void)FFile->Save(changes);
    lock.lock();
  }
}
