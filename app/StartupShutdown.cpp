// Start-up and shutdown of the window: reading and writing the settings file
// and the password in the credential store.
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

#include "app/CredentialStore.h"
#include "app/MainFrm.h"
#include "app/MouseButtons.h"
#include "app/SettingsPath.h"
#include "app/Startup.h"
#include "app/StatusTexts.h"
#include "protocol/Requests.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"
#include "workers/ListingThreads.h"

namespace {

QString Text(const std::string& bytes) {
  return FromCp932(bytes);
}

}  // namespace

TMainFormOptions TMainFormOptions::ForThisProgram() {
  TMainFormOptions options;
  options.settingsPath = SettingsFilePath();
  return options;
}

void TMainForm::ReadSettingsAtStart() {
  FStartup = std::make_unique<TStartup>();
  TStartup& start = *FStartup;
  TIniFile ini;
  start.loaded = LoadIniFile(FOptions.settingsPath.toStdString(), ini);
  // A file that cannot be read leaves `ini` empty: the window keeps the
  // defaults, nothing is requested and, so that the file is not overwritten
  // with them, nothing is saved at shutdown.
  FSettingsLoaded = start.loaded.Ok();
  start.settings = LoadSettings(ini);
  const TSettings& settings = start.settings;
  FHost = settings.host;
  FPort = settings.port;
  FVLCPort = settings.vlcPort;
  FVLCPath = settings.vlcPath;
  FQuality = settings.quality;
  FUsername = settings.username;
  RebuildBaseURL();

  // The first page: the one last shown, unless the settings are incomplete.
  const QFileInfo player(Text(FVLCPath));
  const bool usable = !FHost.empty() && !FVLCPath.empty() && player.exists() && !player.isDir();
  start.firstPage = usable && start.loaded.Ok() ? settings.activePage : kPageSettings;
  // Every list is due for its first load.
  FReloadFlags = kReloadServerLists;
}

void TMainForm::AskForTheFirstList() {
  TStartup& start = *FStartup;
  const int page = start.firstPage;
  if (!start.loaded.Ok() || page < kPageFile || page >= kPageSettings) return;
  // A login goes with the request, so its password must be in first.
  if (!FUsername.empty()) {
    AskForThePassword();
    TakeStoredPassword();
  }
  // The list does not exist yet: its metrics come once it does.
  start.firstListMetrics = std::make_shared<TLiveRowMetrics>();
  if (page == kPageFile) {
    start.firstListStatus = kStatusFileList;
    FHttpThread =
        StartThread<TGetFileListThread>(*this, CreateHTTP(), FBaseURL, -1, start.firstListMetrics);
  } else {
    start.firstListStatus = kStatusChannelList;
    FHttpThread = StartThread<TGetChannelListThread>(*this, CreateHTTP(), FBaseURL, page - 1,
                                                     start.firstListMetrics);
  }
}

void TMainForm::AskForThePassword() {
  TStartup& start = *FStartup;
  if (!start.loaded.Ok() || start.passwordAsked) return;
  start.passwordAsked = true;
  // The store answers over D-Bus on Linux; the window is built meanwhile.
  start.password =
      std::async(std::launch::async, [store = FOptions.passwordStore] { return store->Read(); });
}

void TMainForm::TakeStoredPassword() {
  TStartup& start = *FStartup;
  if (!start.password.valid()) return;
  const TPasswordStore::ReadResult stored = start.password.get();
  // A store that could not be read may still hold the password: shutdown
  // then leaves it as it is, unless the user types a new one meanwhile.
  FPasswordStoreUnread = !stored;
  if (!stored) {
    qCWarning(lcTavelin).noquote() << "Cannot read the password from the credential store:"
                                   << QString::fromStdString(stored.Error());
  }
  FPassword =
      stored && stored.Value() ? *stored.Value() : start.settings.legacyPassword.value_or("");
}

void TMainForm::FormCreate() {
  // The playlists of clients that ended without removing them go now.
  TPrivatePlaylist::SweepLeftovers();
  Ui::TMainForm* c = ui;
  FChannelLists = {c->ListBox2, c->ListBox3, c->ListBox4};
  TakeStoredPassword();
  // What start-up read is needed no longer once the window is filled.
  const std::unique_ptr<TStartup> start = std::move(FStartup);
  const TSettings& settings = start->settings;
  c->Edit6->setText(Text(settings.macAddress));
  c->Edit7->setText(Text(settings.wolPort));
  c->CheckBox1->setChecked(settings.broadcast);
  resize(settings.width, settings.height);
  // Choosing the first page here runs no page change; that comes once the
  // boxes are filled.
  c->PageControl1->SetActivePageIndex(start->firstPage);

  FillSettingsBoxes();
  FPasswordEdited = false;  // only the user's changes from here on count
  FPasswordAtStart = FPassword;
  FMouseButton = PrimaryButtonKey(MouseButtonsSwapped());
  if (!start->loaded.Ok()) {
    qCWarning(lcTavelin).noquote() << QString::fromStdString(start->loaded.Error());
    ShowError(QString::fromStdString(start->loaded.Error()));
    return;
  }
  if (start->firstListMetrics) {
    // The first page's list was asked for before the window was built.
    const int page = start->firstPage;
    TListBox* list = page == kPageFile ? c->ListBox1 : FChannelLists[size_t(page - 1)];
    // Its list takes the metrics over once the event loop runs: by then a
    // window shown at once has its final size, which the rows are to be
    // measured for (until then the worker waits for them).
    QTimer::singleShot(0, list, [list, metrics = start->firstListMetrics] {
      list->TakeOverLiveRowMetrics(metrics);
    });
    ShowBusy(start->firstListStatus, TCursor::Hourglass);
    return;
  }
  // Load the first page's list.
  PageControl1Change();
}

void TMainForm::FillSettingsBoxes() {
  // The boxes' change handlers run as their texts are set; the fields keep
  // the bytes read from the file all the same, even where code page 932
  // could not show them.
  const std::string host = FHost, path = FVLCPath, user = FUsername, password = FPassword;
  ui->Edit1->setText(Text(FHost));
  ui->Edit2->setText(QString("%1,%2").arg(FPort).arg(FVLCPort));
  ui->Edit3->setText(Text(FVLCPath));
  ui->Edit4->setText(Text(FUsername));
  ui->Edit5->setText(Text(FPassword));
  FHost = host;
  FVLCPath = path;
  FUsername = user;
  FPassword = password;
  RebuildBaseURL();
}

void TMainForm::RebuildBaseURL() {
  FBaseURL = Requests::BaseUrl(FHost, FPort);
}

void TMainForm::FormDestroy() {
  // The current worker finishes on its own and touches nothing of ours.
  TerminateCurrentRequest();

  // The player is ended through its remote control.
  StopPlayer();

  // Save, over what the file holds now, so entries written by others survive.
  if (!FSettingsLoaded) return;
  const std::string path = FOptions.settingsPath.toStdString();
  TIniFile ini;
  const TResult<void> loaded = LoadIniFile(path, ini);
  if (!loaded.Ok()) {
    qCWarning(lcTavelin).noquote() << QString::fromStdString(loaded.Error());
    ShowError(QString::fromStdString(loaded.Error()));
    return;
  }
  SaveSettings(CurrentSettings(), ini);
  const TResult<void> stored = SavePassword(ini);
  const TResult<void> saved = SaveIniFile(path, ini);
  if (!saved.Ok()) qCWarning(lcTavelin).noquote() << QString::fromStdString(saved.Error());
  // A password that could not be stored is reported, so it never vanishes
  // unnoticed. Removing an empty one from a store that cannot be reached is
  // no loss: that store had no password to give at start-up either.
  if (!stored && !FPassword.empty()) {
    ShowError(QObject::tr("The password could not be stored: %1")
                  .arg(QString::fromStdString(stored.Error())));
  }
  if (!saved.Ok()) ShowError(QString::fromStdString(saved.Error()));
}

TSettings TMainForm::CurrentSettings() const {
  TSettings settings;
  settings.host = FHost;
  settings.port = FPort;
  settings.vlcPort = FVLCPort;
  settings.vlcPath = FVLCPath;
  settings.quality = FQuality;
  settings.activePage = ui->PageControl1->ActivePageIndex();
  settings.username = FUsername;
  settings.macAddress = SettingText(ui->Edit6);
  settings.broadcast = ui->CheckBox1->isChecked();
  // A minimized, maximized or full-screen window saves the size it returns to.
  const QSize size =
      (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
              normalGeometry().isValid()
          ? normalGeometry().size()
          : this->size();
  settings.width = size.width();
  settings.height = size.height();
  settings.wolPort = SettingText(ui->Edit7);
  return settings;
}

TResult<void> TMainForm::SavePassword(TIniFile& ini) const {
  // The password goes to the credential store and never into the file. A
  // `Password` entry found there goes once the store has the password; with
  // no password there is nothing to keep. A store that could not be read at
  // start-up is left alone unless the user typed a new password since. An
  // unchanged password is not written again: the store may have been given
  // a newer one meanwhile, by another copy of the program.
  const bool due = FPassword != FPasswordAtStart || HasLegacyPassword(ini);
  const bool allowed = !FPasswordStoreUnread || FPasswordEdited;
  if (!due || !allowed) return {};
  TResult<void> stored = FOptions.passwordStore->Write(FPassword);
  if (!stored) {
    qCWarning(lcTavelin).noquote() << "Cannot store the password in the credential store:"
                                   << QString::fromStdString(stored.Error());
  }
  if (stored || FPassword.empty()) RemoveLegacyPassword(ini);
  return stored;
}
