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

class TWatchStateFile;

// A recording as the File page names it: the folders walked from the top
// and its row's text. Its length, the last part of its key, comes from the
// server when it is picked.
struct TRecordingName {
  std::vector<std::string> folders;
  std::string name;
};

// Resume positions and watched marks: the entries of this user's state
// file, read on a thread of its own at start-up and written on another
// after each stop, so the UI thread never waits for the disk but to take
// the first read. UI thread only.
class TResumeKeeper {
 public:
  // `statePath`: the state file; `server` gives "host:port" of the server now set.
  TResumeKeeper(QString statePath, std::function<std::string()> server);
  // Waits for the last write.
  ~TResumeKeeper();

  // Starts reading the state file.
  void LoadAtStart();
  // Takes what the read gave, waiting for it if need be.
  void TakeLoaded();

  [[nodiscard]] TWatchKey Key(const TRecordingName& recording, int32_t length) const;
  [[nodiscard]] TResumeTable ResumeTable(const TRecordingName& recording) const;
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
  // and length are set to look it up.
  [[nodiscard]] TRowState RowState(TWatchKey& folderKey, std::string_view name) const;
  // The recording's player ended at `position`: kept, and written out.
  void Stopped(const TWatchKey& key, int32_t position);

  // Called after each change of an entry, for the lists to show it.
  std::function<void()> changed;

 private:
  void SaveLoop();

  std::function<std::string()> FServer;
  TWatchState FState;
  std::future<TWatchState> FLoading;
  std::unique_ptr<TWatchStateFile> FFile;
  // The writer's thread and the entries changed since its last save: each
  // save merges them into what the file holds (every entry saved before).
  std::mutex FMutex;
  std::condition_variable FWake;
  std::vector<std::pair<TWatchKey, TWatchEntry>> FChanges;
  bool FEnding = false;
  std::thread FWriter;
};
