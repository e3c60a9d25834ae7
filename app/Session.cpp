#include "app/Session.h"

#include <QDir>
#include <QFileInfo>

#include "app/CredentialStore.h"
#include "app/SettingsPath.h"
#include "common/Tick.h"
#include "player/PrivatePlaylist.h"

namespace {

std::shared_ptr<const TPasswordStore> StoreOf(const TMainFormOptions& options) {
  if (options.passwordStore) return options.passwordStore;
  return std::make_shared<TCredentialStore>(options.credentialService);
}

// The state file of resume positions and watched marks, beside the settings file.
QString StatePath(const QString& settingsPath) {
  return QFileInfo(settingsPath).dir().filePath(QStringLiteral("TavelinClient-state.json"));
}

}  // namespace

TMainFormOptions TMainFormOptions::ForThisProgram() {
  TMainFormOptions options;
  options.settingsPath = SettingsFilePath();
  return options;
}

TSession::TSession(const TMainFormOptions& options)
    : resume(StatePath(options.settingsPath),
             [this] { return server.host + ":" + std::to_string(server.port); }),
      playback(server, requests, closing, resume, options.tick ? options.tick : TickCount),
      stored(options.settingsPath, StoreOf(options), server) {}

void TSession::StartUp() {
  stored.ReadAtStart();
  const int page = stored.FirstPage();
  if (stored.Loaded() && TBrowsing::HasList(page)) {
    // A login goes with the request, so its password must be in first.
    if (!server.username.empty()) {
      stored.AskForThePassword();
      stored.TakeStoredPassword();
    }
    browsing.StartFirstList(page);
  }
  stored.AskForThePassword();
  resume.LoadAtStart();
  // The playlists of clients that ended without removing them go now.
  TPrivatePlaylist::SweepLeftovers();
}
