#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "resume/WatchState.h"
#include "workers/PlayThreads.h"

class QObject;
class TWatchStateFile;

// A recording as the File page names it: the folders walked from the top
// and its row's text. Its length, the last part of its key, comes from the
// server when it is picked.
struct TRecordingName {
  std::vector<std::string> folders;
  std::string name;
};

// Resume positions and watched marks: the entries of this user's state
// file, read on a thread of its own and written on another after each stop.
// The file is read once the entries are first wanted (the first row that
// shows its mark, or a pick), not while the window starts, and the UI
// thread waits for it only at a pick before the read is in: rows show their
// marks once it is. UI thread only.
class TResumeKeeper {
 public:
  // `statePath`: the state file; `server` gives "host:port" of the server now set.
  TResumeKeeper(QString statePath, std::function<std::string()> server);
  // Waits for the start-up thread and the last write.
  ~TResumeKeeper();

  // Starts the start-up thread: `first`, when given (start-up work that
  // need not hold the UI thread), runs on it at once; then it reads the
  // state file once the entries are wanted, and the UI thread's event loop
  // takes the read (TakeLoaded) and calls `changed`. This object's end
  // waits for the thread.
  void StartUp(std::function<void()> first = {});
  // Takes what the read gave, now, asking for it and waiting for it if
  // need be. A pick and a stop take it first.
  void TakeLoaded();
  // Whether the entries are in: the read taken, or none started.
  [[nodiscard]] bool Ready() const { return !FLoaded.valid(); }

  [[nodiscard]] TWatchKey Key(const TRecordingName& recording, int32_t length) const;
  // Where the recording's pick starts, by its length; waits for the read at
  // start-up if it is not yet taken.
  [[nodiscard]] TResumeTable ResumeTable(const TRecordingName& recording);
  // The newest entry of this name (any length), for its row: how far it was
  // watched (0 to 1), whether to the end, and where it was left.
  struct TRowState {
    TWatchRowState mark;
    int32_t position = 0;
  };
  // The part of a key that the rows of one folder share (the server now set
  // and the folders walked), made once for the rows of a folder shown.
  [[nodiscard]] TWatchKey FolderKey(const std::vector<std::string>& folders) const;
  // The row `name` of the folder of `folderKey` (from FolderKey), whose name
  // and length are set to look it up. The first asks for the read, once
  // the rows being painted are on screen; until it is in, no row has a mark.
  [[nodiscard]] TRowState RowState(TWatchKey& folderKey, std::string_view name);
  // The length of the newest entry of the row `name` of the folder of
  // `folderKey` (from FolderKey; its name and length are set to look it
  // up); none when the row has no entry, or the entries are not in yet
  // (nothing is asked for then).
  [[nodiscard]] std::optional<int32_t> KnownLength(TWatchKey& folderKey,
                                                   std::string_view name) const;
  // The recording's player ended at `position`: kept, and written out.
  void Stopped(const TWatchKey& key, int32_t position);

  // Called after each change of an entry, for the lists to show it.
  std::function<void()> changed;

 private:
  void RunStartUp(std::promise<TWatchState>& loaded, const std::function<void()>& first);
  // The read is wanted now.
  void WantRead();
  void SaveLoop();

  std::function<std::string()> FServer;
  TWatchState FState;
  // Where the start-up thread hands the read to the UI thread's event loop.
  std::unique_ptr<QObject> FUiContext;
  std::future<TWatchState> FLoaded;  // what the start-up thread read
  std::future<void> FStartUp;        // the start-up thread
  std::unique_ptr<TWatchStateFile> FFile;
  // The writer's thread and the entries changed since its last save: each
  // save merges them into what the file holds (every entry saved before).
  std::mutex FMutex;
  std::condition_variable FWake;
  // The start-up thread waits for this before it reads.
  std::condition_variable FReadWake;
  bool FReadWanted = false;
  std::vector<std::pair<TWatchKey, TWatchEntry>> FChanges;
  bool FEnding = false;
  std::thread FWriter;
};
