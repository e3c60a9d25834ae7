#pragma once

#include <QElapsedTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/Thread.h"
#include "workers/FileLengthsThread.h"

class QTimer;
class TBrowsing;
class TListBox;
class TResumeKeeper;
struct TListRow;
struct TServerSettings;

// The running times of the File list's recordings, for the order by
// length. Known from the server (a TFileLengthsThread asks it for each
// recording not known yet; kept for the session by server, folders and row
// text, a failed answer too, so a folder shown again or another order asks
// nothing again) and
// from the resume entries of the recordings played. Only what Fetch starts
// asks the server anything. UI thread only.
class TFileLengths : public IFileLengthsHost {
 public:
  // At most this many lengths are kept for the session; beyond, the old go.
  static constexpr std::size_t kMaxKept = 200000;
  // `changed` runs at most this often while lengths come.
  static constexpr std::chrono::milliseconds kChangedEvery{250};

  TFileLengths(const TServerSettings& server, const TBrowsing& browsing,
               const TResumeKeeper& resume);
  // Stops the worker: it touches nothing of this afterwards.
  ~TFileLengths();
  TFileLengths(const TFileLengths&) = delete;
  TFileLengths& operator=(const TFileLengths&) = delete;

  void Attach(TListBox* files);

  // The lengths of the File list's rows, by index, in seconds; -1 where
  // none is known.
  [[nodiscard]] const std::vector<int32_t>& Lengths();
  // Asks the server for the lengths of the list's recordings not known and
  // not asked yet, the rows in view first, then in the server's order;
  // nothing when a worker asks already, or while a new list is on its way.
  void Fetch();
  // Asks no more; what came stays.
  void Stop();
  // A new File list has been asked for: the server's indexes are the new
  // list's from now on, so nothing more is asked of the rows shown.
  void FileListAsked();
  // Lengths came; called at most every kChangedEvery, once they are in.
  std::function<void()> changed;

  void LengthsArrived(std::vector<TFileLength> lengths, bool last) override;

 private:
  // Starts over when the list shows other rows than the lengths are of.
  void Follow();
  // The recordings to ask for, in the order to ask.
  [[nodiscard]] std::vector<int32_t> Wanted() const;
  [[nodiscard]] bool Wants(int index) const;
  [[nodiscard]] std::string KeyOf(std::string_view row) const;
  void Notify();

  const TServerSettings& FServer;
  const TBrowsing& FBrowsing;
  const TResumeKeeper& FResume;
  TListBox* FFiles = nullptr;
  std::unique_ptr<QTimer> FChangedTimer;
  QElapsedTimer FLastChanged;
  // The rows the state below is of.
  std::shared_ptr<const std::vector<TListRow>> FRowsOf;
  std::string FFolderKey;         // the server and folders of those rows
  std::vector<int32_t> FLengths;  // by row; -1: not known
  std::vector<bool> FAsked;       // by row: asked of the server, answered or not
  bool FHeld = false;             // a new list is on its way
  TThreadRef FWorker;
  std::unordered_map<std::string, int32_t> FKept;  // by KeyOf; -1: the answer failed
};
