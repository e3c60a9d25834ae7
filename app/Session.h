#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/Browsing.h"
#include "app/Closing.h"
#include "app/Favourites.h"
#include "app/FileLengths.h"
#include "app/Finding.h"
#include "app/Playback.h"
#include "app/RequestSlot.h"
#include "app/Resume.h"
#include "app/ServerSettings.h"
#include "app/StoredSettings.h"
#include "app/WakeWait.h"
#include "app/Zapping.h"
#include "resume/WatchState.h"

class TListBox;
class TPasswordStore;

// What the window is made with.
struct TMainFormOptions {
  QString settingsPath;                         // the settings file
  QString credentialService = "TavelinClient";  // name the password is filed under
  // Where the password lives; none: the platform's store under credentialService.
  std::shared_ptr<const TPasswordStore> passwordStore;
  // How an error that reaches the user is shown; none: a message box.
  std::function<void(const QString&)> showError;
  // The millisecond tick the position clock reads; none: the system's.
  std::function<uint32_t()> tick;
  // How long the wait for a sleeping server lasts, how often it asks, and
  // how long a connection attempt waits for an answer.
  TWakeTimes wakeTimes;

  // The settings file beside the executable (or in the per-user folder).
  static TMainFormOptions ForThisProgram();
};

// Everything the window does, in the classes that own it; the window only
// wires its widgets to them. Members are made in this order and are to be
// used on the UI thread only.
struct TSession {
  explicit TSession(const TMainFormOptions& options);

  // Start-up before the window is built: the settings file, the first
  // page's list when the first page has one (with the stored login, waited
  // for only then), and the password's read on a thread of its own.
  void StartUp();

  // The row selected in the File page's list `files` was picked: a folder
  // opens, a recording plays from where it was left, or from its start with
  // `fromStart`.
  void PickFileRow(const TListBox& files, bool fromStart);
  // A seek restarts the row selected from `from` seconds (a folder row opens).
  void SeekFileRow(const TListBox& files, int32_t from);
  // The File page's rows show what is kept of their recordings, and offer
  // to start a recording over.
  void ShowWatchMarks(TListBox& files);
  // The "WOL" button has sent its packet: the server is waited for, and
  // `page`'s list loaded once it answers.
  void WaitAfterWakeButton(int page);

  TServerSettings server;
  TStatusBar status;
  TWakeWait wake;
  TRequestSlot requests{status, wake};
  TClosing closing{server, requests};
  TBrowsing browsing{server, requests, closing};
  TResumeKeeper resume;
  TFavouriteKeeper favourites;
  TPlayback playback;
  TZapping zapping{browsing, playback, favourites};
  TStoredSettings stored;
  TFileLengths lengths{server, browsing, resume};
  TFinding finding{stored.View(), lengths};

 private:
  // The part of the keys that the File list's rows share, and the list
  // shown (TBrowsing::FileListsShown) it was made for.
  TWatchKey FFolderKey;
  uint64_t FFolderKeyOf = UINT64_MAX;
};
