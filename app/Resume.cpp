#include "app/Resume.h"

#include <QDateTime>
#include <QObject>
#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "watch/WatchStateFile.h"

TResumeKeeper::TResumeKeeper(QString statePath, std::function<std::string()> server)
    : FServer(std::move(server)),
      FUiContext(std::make_unique<QObject>()),
      FFile(std::make_unique<TWatchStateFile>(std::move(statePath))),
      FWriter([this] { SaveLoop(); }) {}

TResumeKeeper::~TResumeKeeper() {
  {
    const std::lock_guard lock(FMutex);
    FEnding = true;
  }
  FReadWake.notify_one();
  FWake.notify_one();
  if (FStartUp.valid()) FStartUp.wait();
  FWriter.join();
}

void TResumeKeeper::StartUp(std::function<void()> first) {
  std::promise<TWatchState> loaded;
  FLoaded = loaded.get_future();
  FStartUp = std::async(std::launch::async,
                        [this, loaded = std::move(loaded), first = std::move(first)]() mutable {
                          RunStartUp(loaded, first);
                        });
}

void TResumeKeeper::RunStartUp(std::promise<TWatchState>& loaded,
                               const std::function<void()>& first) {
  if (first) first();
  {
    std::unique_lock lock(FMutex);
    FReadWake.wait(lock, [this] { return FReadWanted || FEnding; });
    if (!FReadWanted) {  // the window went before anything wanted the entries
      loaded.set_value({});
      return;
    }
  }
  // The file object is the writer's once this read has ended: the writer
  // only writes after a stop, which takes the read first.
  try {
    loaded.set_value(FFile->Load());
  } catch (...) {
    loaded.set_exception(std::current_exception());
  }
  // Dropped unrun if the keeper, and so the context, has gone by then.
  QMetaObject::invokeMethod(
      FUiContext.get(),
      [this] {
        if (!FLoaded.valid()) return;  // a pick took it already
        TakeLoaded();
        if (changed) changed();
      },
      Qt::QueuedConnection);
}

void TResumeKeeper::WantRead() {
  if (FReadWanted) return;  // only this thread sets it
  {
    const std::lock_guard lock(FMutex);
    FReadWanted = true;
  }
  FReadWake.notify_one();
}

void TResumeKeeper::TakeLoaded() {
  if (!FLoaded.valid()) return;
  WantRead();
  FState = FLoaded.get();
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

TResumeTable TResumeKeeper::ResumeTable(const TRecordingName& recording) {
  TakeLoaded();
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

TResumeKeeper::TRowState TResumeKeeper::RowState(TWatchKey& folderKey, std::string_view name) {
  if (FLoaded.valid() && !FReadWanted) {
    // Once the rows being painted are on screen.
    QMetaObject::invokeMethod(
        FUiContext.get(), [this] { WantRead(); }, Qt::QueuedConnection);
  }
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

std::optional<int32_t> TResumeKeeper::KnownLength(TWatchKey& folderKey,
                                                  std::string_view name) const {
  if (!Ready()) return std::nullopt;
  folderKey.name.assign(name);
  folderKey.length = INT32_MIN;
  std::optional<int32_t> length;
  int64_t newest = INT64_MIN;
  ForEachLength(FState, folderKey, [&](const TWatchKey& key, const TWatchEntry& e) {
    if (!length || e.lastPlayed > newest) {
      length = key.length;
      newest = e.lastPlayed;
    }
  });
  return length;
}

void TResumeKeeper::Stopped(const TWatchKey& key, int32_t position) {
  // A recording picked to play from its start may stop before the read is
  // taken: it is taken first, and the writer has the file object only once
  // the read has ended.
  TakeLoaded();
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
  // Changes whose save failed (a full disk, a file another client holds):
  // kept, and saved again with the next change or at the end.
  TWatchState unsaved;
  bool endTried = false;
  std::unique_lock lock(FMutex);
  while (true) {
    FWake.wait(lock, [this] { return FEnding || !FChanges.empty(); });
    if (FChanges.empty() && (unsaved.Empty() || endTried)) return;
    endTried = FEnding;
    TWatchState changes = std::exchange(unsaved, {});
    changes.Merge(std::exchange(FChanges, {}));
    lock.unlock();
    // The save merges the file into what it is given; the changes alone are kept.
    TWatchState saving = changes;
    // A failure is logged by the file, once per reason.
    if (!FFile->Save(saving)) unsaved = std::move(changes);
    lock.lock();
  }
}
