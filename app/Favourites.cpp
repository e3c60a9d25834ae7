#include "app/Favourites.h"

#include <QDateTime>
#include <QObject>
#include <utility>

#include "watch/FavouritesFile.h"

TFavouriteKeeper::TFavouriteKeeper(QString path, std::function<std::string()> server)
    : FServer(std::move(server)),
      FUiContext(std::make_unique<QObject>()),
      FFile(std::make_unique<TFavouritesFile>(std::move(path))),
      FWriter([this] { SaveLoop(); }) {}

TFavouriteKeeper::~TFavouriteKeeper() {
  if (FLoading.valid()) FLoading.wait();
  {
    const std::lock_guard lock(FMutex);
    FEnding = true;
  }
  FWake.notify_one();
  FWriter.join();
}

void TFavouriteKeeper::LoadAtStart() {
  // The file object is the writer's once this read has ended: nothing is
  // changed, so nothing written, before TakeLoaded.
  FLoading = std::async(std::launch::async, [this, file = FFile.get()] {
    TFavourites read = file->Load();
    // Dropped unrun if the keeper, and so the context, has gone by then.
    QMetaObject::invokeMethod(
        FUiContext.get(),
        [this] {
          if (!FLoading.valid()) return;  // a change took it already
          TakeLoaded();
          if (changed) {
            for (int space = 0; space < 3; ++space) changed(space);
          }
        },
        Qt::QueuedConnection);
    return read;
  });
}

void TFavouriteKeeper::TakeLoaded() {
  if (FLoading.valid()) FFavourites = FLoading.get();
}

TChannelKey TFavouriteKeeper::Key(int space, std::string_view name) const {
  return TChannelKey{FServer(), space, std::string(name)};
}

bool TFavouriteKeeper::IsFavourite(int space, std::string_view name) const {
  return FFavourites.IsFavourite(Key(space, name));
}

void TFavouriteKeeper::Set(int space, std::string_view name, bool favourite) {
  TakeLoaded();  // nothing is marked before start-up has taken it; this is for safety
  const TChannelKey key = Key(space, name);
  if (!FFavourites.Set(key, favourite, QDateTime::currentSecsSinceEpoch())) return;
  TFavourites change;
  change.Merge({{key, FFavourites.Entries().at(key)}});
  {
    const std::lock_guard lock(FMutex);
    FChanges.Apply(change);
  }
  FWake.notify_one();
  if (changed) changed(space);
}

void TFavouriteKeeper::SaveLoop() {
  // Changes whose save failed (a full disk, a file another client holds):
  // kept, and saved again with the next change or at the end.
  TFavourites unsaved;
  bool endTried = false;
  std::unique_lock lock(FMutex);
  while (true) {
    FWake.wait(lock, [this] { return FEnding || !FChanges.Empty(); });
    if (FChanges.Empty() && (unsaved.Empty() || endTried)) return;
    endTried = FEnding;
    TFavourites changes = std::exchange(unsaved, {});
    changes.Apply(std::exchange(FChanges, {}));
    lock.unlock();
    // The save gives back the whole file; the changes alone are kept.
    TFavourites saving = changes;
    // A failure is logged by the file, once per reason.
    if (!FFile->Save(saving)) unsaved = std::move(changes);
    lock.lock();
  }
}
