#pragma once

#include <QString>
#include <QStringList>
#include <future>
#include <memory>
#include <string>

#include "app/CredentialStore.h"
#include "common/Result.h"
#include "settings/Settings.h"

struct TServerSettings;

// What lasts between runs: the settings file, read at start-up and written
// at the end over what the file then holds, and the password in the
// credential store. UI thread only, but for the store's read at start-up,
// which runs on a thread of its own.
class TStoredSettings {
 public:
  TStoredSettings(QString path, std::shared_ptr<const TPasswordStore> store,
                  TServerSettings& server);
  ~TStoredSettings();

  // Reads the settings file into the server settings. A file that cannot be
  // read leaves the defaults, and is then never written over.
  void ReadAtStart();
  [[nodiscard]] bool Loaded() const { return FLoaded.Ok(); }
  [[nodiscard]] const std::string& LoadError() const { return FLoaded.Error(); }
  // The settings as the file held them at start-up.
  [[nodiscard]] const TSettings& AtStart() const { return FAtStart; }
  // How the lists are shown: as the file held it at start-up, then as the
  // user changes it; written at the end.
  [[nodiscard]] TViewSettings& View() { return FView; }
  // The page to open on: the one last shown, unless the settings are
  // incomplete (no server, no player) or unreadable: then the settings page.
  [[nodiscard]] int FirstPage() const { return FFirstPage; }

  // Starts reading the password from the credential store, once.
  void AskForThePassword();
  // Puts the store's password (or an old file entry's) into the server
  // settings, waiting for the store if need be.
  void TakeStoredPassword();
  // The window is filled in: only the user's password changes count from here.
  void WatchPasswordChanges();
  void PasswordEdited() { FPasswordEdited = true; }

  // Writes `settings` (the server's part is taken from the server settings)
  // and the view settings over what the file holds now, and the password to the store when due.
  // Returns what the user is to be told: nothing when all went well.
  [[nodiscard]] QStringList SaveAtEnd(TSettings settings);

 private:
  TResult<void> SavePassword(TIniFile& ini) const;

  QString FPath;
  std::shared_ptr<const TPasswordStore> FStore;
  TServerSettings& FServer;
  TResult<void> FLoaded;
  TSettings FAtStart;
  TViewSettings FView;
  int FFirstPage = 0;
  std::future<TPasswordStore::ReadResult> FPasswordRead;  // under way until taken
  bool FPasswordAsked = false;
  bool FPasswordStoreUnread = false;  // the store failed to answer at start-up
  bool FPasswordEdited = false;       // the user changed the password after start-up
  std::string FPasswordAtStart;       // the password as start-up found it
};
