#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "channels/Favourites.h"

class QObject;
class TFavouritesFile;

// The favourite channels: the entries of this user's favourites file, read
// on a thread of its own at start-up and written on another after each
// change, so the UI thread never waits for the disk but to take the first
// read. UI thread only.
class TFavouriteKeeper {
 public:
  // `path`: the favourites file; `server` gives "host:port" of the server now set.
  TFavouriteKeeper(QString path, std::function<std::string()> server);
  // Waits for the last write.
  ~TFavouriteKeeper();

  // Starts reading the file. Once the read is in, the UI thread's event
  // loop takes it and `changed` is told of every broadcast space.
  void LoadAtStart();
  // Takes what the read gave, waiting for it if need be (a change made
  // before the read was in).
  void TakeLoaded();

  // The channel of row text `name` on broadcast space `space` of the server now set.
  [[nodiscard]] TChannelKey Key(int space, std::string_view name) const;
  [[nodiscard]] bool IsFavourite(int space, std::string_view name) const;
  // Marks or unmarks the channel; the change is written out and `changed`
  // told of it.
  void Set(int space, std::string_view name, bool favourite);

  // Called after each change, with the broadcast space it was on.
  std::function<void(int space)> changed;

 private:
  void SaveLoop();

  std::function<std::string()> FServer;
  // Where the read's end is handed to the UI thread; a call queued for it
  // is dropped with it.
  std::unique_ptr<QObject> FUiContext;
  TFavourites FFavourites;
  std::future<TFavourites> FLoading;
  // The writer's thread and the changes made since its last save, which it
  // writes over what the file holds.
  std::unique_ptr<TFavouritesFile> FFile;
  std::mutex FMutex;
  std::condition_variable FWake;
  TFavourites FChanges;
  bool FEnding = false;
  std::thread FWriter;
};
