#include "app/StoredSettings.h"

#include <QFileInfo>
#include <QObject>

#include "app/Browsing.h"
#include "app/ServerSettings.h"
#include "settings/IniFile.h"
#include "support/Cp932.h"
#include "support/Log.h"

TStoredSettings::TStoredSettings(QString path, std::shared_ptr<const TPasswordStore> store,
                                 TServerSettings& server)
    : FPath(std::move(path)), FStore(std::move(store)), FServer(server) {}

TStoredSettings::~TStoredSettings() = default;

void TStoredSettings::ReadAtStart() {
  TIniFile ini;
  FLoaded = LoadIniFile(FPath.toStdString(), ini);
  // A file that cannot be read leaves `ini` empty: the defaults.
  FAtStart = LoadSettings(ini);
  FView = LoadViewSettings(ini);
  FServer.Load(FAtStart);
  const QFileInfo player(FromCp932(FServer.vlcPath));
  const bool usable =
      !FServer.host.empty() && !FServer.vlcPath.empty() && player.exists() && !player.isDir();
  FFirstPage = usable && Loaded() ? FAtStart.activePage : kPageSettings;
}

void TStoredSettings::AskForThePassword() {
  if (!Loaded() || FPasswordAsked) return;
  FPasswordAsked = true;
  // The store answers over D-Bus on Linux; the window is built meanwhile.
  FPasswordRead = std::async(std::launch::async, [store = FStore] { return store->Read(); });
}

void TStoredSettings::TakeStoredPassword() {
  if (!FPasswordRead.valid()) return;
  const TPasswordStore::ReadResult stored = FPasswordRead.get();
  // A store that could not be read may still hold the password: the end
  // then leaves it as it is, unless the user types a new one meanwhile.
  FPasswordStoreUnread = !stored;
  if (!stored) {
    qCWarning(lcTavelin).noquote() << "Cannot read the password from the credential store:"
                                   << QString::fromStdString(stored.Error());
  }
  FServer.password =
      stored && stored.Value() ? *stored.Value() : FAtStart.legacyPassword.value_or("");
}

void TStoredSettings::WatchPasswordChanges() {
  FPasswordEdited = false;
  FPasswordAtStart = FServer.password;
}

QStringList TStoredSettings::SaveAtEnd(TSettings settings) {
  // Over what the file holds now, so entries written by others survive.
  const std::string path = FPath.toStdString();
  TIniFile ini;
  const TResult<void> loaded = LoadIniFile(path, ini);
  if (!loaded.Ok()) {
    qCWarning(lcTavelin).noquote() << QString::fromStdString(loaded.Error());
    return {QString::fromStdString(loaded.Error())};
  }
  FServer.SaveInto(settings);
  SaveSettings(settings, ini);
  SaveViewSettings(FView, ini);
  const TResult<void> stored = SavePassword(ini);
  const TResult<void> saved = SaveIniFile(path, ini);
  if (!saved.Ok()) qCWarning(lcTavelin).noquote() << QString::fromStdString(saved.Error());
  QStringList errors;
  // A password that could not be stored is reported, so it never vanishes
  // unnoticed. Removing an empty one from a store that cannot be reached is
  // no loss: that store had no password to give at start-up either.
  if (!stored && !FServer.password.empty()) {
    errors << QObject::tr("The password could not be stored: %1")
                  .arg(QString::fromStdString(stored.Error()));
  }
  if (!saved.Ok()) errors << QString::fromStdString(saved.Error());
  return errors;
}

TResult<void> TStoredSettings::SavePassword(TIniFile& ini) const {
  // The password goes to the credential store and never into the file. A
  // `Password` entry found there goes once the store has the password; with
  // no password there is nothing to keep. A store that could not be read at
  // start-up is left alone unless the user typed a new password since. An
  // unchanged password is not written again: the store may have been given
  // a newer one meanwhile, by another copy of the program.
  const std::string& password = FServer.password;
  const bool due = password != FPasswordAtStart || HasLegacyPassword(ini);
  const bool allowed = !FPasswordStoreUnread || FPasswordEdited;
  if (!due || !allowed) return {};
  TResult<void> stored = FStore->Write(password);
  if (!stored) {
    qCWarning(lcTavelin).noquote() << "Cannot store the password in the credential store:"
                                   << QString::fromStdString(stored.Error());
  }
  if (stored || password.empty()) RemoveLegacyPassword(ini);
  return stored;
}
