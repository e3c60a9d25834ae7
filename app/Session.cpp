#include "app/Session.h"

#include <QDir>
#include <QFileInfo>

#include "app/CredentialStore.h"
#include "app/SettingsPath.h"
#include "common/ClockText.h"
#include "common/Tick.h"
#include "player/PrivatePlaylist.h"
#include "protocol/RowKind.h"
#include "widgets/ListBox.h"

namespace {

std::shared_ptr<const TPasswordStore> StoreOf(const TMainFormOptions& options) {
  if (options.passwordStore) return options.passwordStore;
  return std::make_shared<TCredentialStore>(options.credentialService);
}

// The state file of resume positions and watched marks, beside the settings file.
QString StatePath(const QString& settingsPath) {
  return QFileInfo(settingsPath).dir().filePath(QStringLiteral("TavelinClient-state.json"));
}

// The favourite channels, beside the settings file too.
QString FavouritesPath(const QString& settingsPath) {
  return QFileInfo(settingsPath).dir().filePath(QStringLiteral("TavelinClient-favourites.json"));
}

}  // namespace

TMainFormOptions TMainFormOptions::ForThisProgram() {
  TMainFormOptions options;
  options.settingsPath = SettingsFilePath();
  return options;
}

TSession::TSession(const TMainFormOptions& options)
    : wake(server, status, options.wakeTimes),
      resume(StatePath(options.settingsPath),
             [this] { return server.host + ":" + std::to_string(server.port); }),
      favourites(FavouritesPath(options.settingsPath),
                 [this] { return server.host + ":" + std::to_string(server.port); }),
      playback(server, requests, closing, resume, options.tick ? options.tick : TickCount),
      stored(options.settingsPath, StoreOf(options), server) {
  // The server's indexes are the new list's once it is asked for.
  browsing.fileListAsked = [this] { lengths.FileListAsked(); };
}

void TSession::StartUp() {
  stored.ReadAtStart();
  const TSettings& settings = stored.AtStart();
  wake.SetUp({settings.macAddress, settings.broadcast, settings.wolPort, settings.waitForServer});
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
  // The playlists of clients that ended without removing them go on the
  // resume keeper's start-up thread: a look through a folder that the
  // window need not wait for.
  resume.StartUp([] { TPrivatePlaylist::SweepLeftovers(); });
  favourites.LoadAtStart();
}

void TSession::PickFileRow(const TListBox& files, bool fromStart) {
  const int index = files.ItemIndex();
  if (index < 0) return;
  const std::string_view row = files.Item(index);
  if (IsDirectoryRow(row)) {
    browsing.OpenFolder(index);
  } else {
    playback.PlayRecording(index, {browsing.Folders(), std::string(row)}, fromStart);
  }
}

void TSession::WaitAfterWakeButton(int page) {
  // Without a wait the button only sends, as ever.
  if (!wake.CanWait()) return;
  // What runs now is left; the page's list comes once the server answers.
  requests.Terminate();
  wake.BeginAfterPacket([this, page] { browsing.LoadPageList(page); });
}

void TSession::SeekFileRow(const TListBox& files, int32_t from) {
  const int index = files.ItemIndex();
  if (index < 0) return;
  if (IsDirectoryRow(files.Item(index))) {
    browsing.OpenFolder(index);
  } else {
    playback.PlayFile(index, from);
  }
}

namespace {

// What a recording's row shows and a screen reader reads of its state.
TRowMark MarkOf(const TResumeKeeper::TRowState& state) {
  TRowMark mark;
  if (state.mark.mark == TWatchMark::Watched) {
    mark.done = true;
    mark.fraction = 1;
    mark.description = QStringLiteral("視聴済み");
  } else if (state.mark.mark == TWatchMark::Partly) {
    mark.fraction = state.mark.fraction;
    mark.description =
        QStringLiteral("%1 まで視聴").arg(QString::fromStdString(ClockText(state.position)));
  }
  return mark;
}

}  // namespace

void TSession::ShowWatchMarks(TListBox& files) {
  TListBox* list = &files;
  files.SetRowMarks([this, list](int row) {
    const std::string_view text = list->Item(row);
    if (IsDirectoryRow(text)) return TRowMark{};
    // The key's server and folder part, once for the rows of each list shown.
    if (FFolderKeyOf != browsing.FileListsShown()) {
      FFolderKey = resume.FolderKey(browsing.Folders());
      FFolderKeyOf = browsing.FileListsShown();
    }
    return MarkOf(resume.RowState(FFolderKey, text));
  });
  files.SetStartOverRow([list](int row) { return !IsDirectoryRow(list->Item(row)); });
  resume.changed = [list] { list->RowMarksChanged(); };
}
