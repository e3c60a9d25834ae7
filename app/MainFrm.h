#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/Result.h"
#include "player/PrivatePlaylist.h"
#include "protocol/HttpClient.h"
#include "support/Thread.h"
#include "workers/ListingHost.h"
#include "workers/PlaybackHost.h"
#include "workers/StreamingStopThread.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class TListBox;
class QTimer;
class TPasswordStore;
class TIniFile;
struct TSettings;
namespace Ui {
class TMainForm;
}

// Where the window keeps what lasts between runs.
struct TMainFormOptions {
  QString settingsPath;                         // the settings file
  QString credentialService = "TavelinClient";  // name the password is filed under
  // Where the password lives; none: the platform's store under credentialService.
  std::shared_ptr<const TPasswordStore> passwordStore;

  // The settings file beside the executable (or in the per-user folder).
  static TMainFormOptions ForThisProgram();
};

// Bits of FReloadFlags.
enum : uint32_t {
  kReloadFileList = 1,     // fetch the file list again at the next visit of "File"
  kReloadQualityList = 4,  // fetch the quality list again at the next visit of "設定"
  // What a change of the server or the login makes due: every list it serves.
  kReloadServerLists = kReloadFileList | kReloadQualityList,
};

// Page indices of PageControl1.
enum : int { kPageFile = 0, kPageSettings = 4, kNoPage = -1 };

// The program's one window. Its behaviour lives in the handlers below, each
// defined in the folder of the subsystem it belongs to.
class TMainForm : public QMainWindow,
                  public IListingHost,
                  public IStreamHost,
                  public IPlayerHost,
                  public IStopHost {
  Q_OBJECT

 public:
  explicit TMainForm(TMainFormOptions options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // A new HTTP client for one worker, with the credentials when both are set.
  [[nodiscard]] std::unique_ptr<THttpClient> CreateHTTP() const;
  // Moves the position bar without running its change handler.
  void SetTrackPosition(int32_t value);

  // The single panel of the status bar.
  void SetStatusText(const QString& text);
  [[nodiscard]] QString StatusText() const;
  // The application-wide cursor: the hourglass, or the default arrow.
  static void SetHourglass(bool on);

  // How an error that reaches the user is shown: a message box with an error
  // icon by default. Tests put their own here.
  static std::function<void(const QString&)> ShowError;

  [[nodiscard]] Ui::TMainForm* Controls() const { return ui; }

  // --- What the workers report (UI thread only).
  void EndRequest() override;
  void FileListArrived(TMeasuredRows rows) override;
  void ChannelListArrived(int32_t space, TMeasuredRows rows) override;
  void QualityListArrived(TListText rows) override;
  void ResetTrackBar(int32_t maximum) override;
  void StartPlayer(const std::string& streamUrl) override;
  void PlayerExited() override;
  bool BringToFront() override;
  void StreamingStopped() override;
  void CloseWindow() override;

  // Ends the known player through its remote-control port and stops the
  // position clock.
  void StopPlayer();

  // --- Handlers.
  void FormCreate();
  void FormDestroy();
  void PageControl1Change();
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit5Change();
  void ComboBox1Change();
  void Button1Click();
  void Button2Click();
  // `sender` is the list for the user's pick, null for a restart from seeking.
  void ListBox1Click(QObject* sender);
  void ListBox2Click(TListBox* sender);
  void ButtonClick(int tag);
  void TrackBar1Change();
  // Every close of the window, the user's and the program's, comes here;
  // `close` set to false keeps the window open.
  void FormClose(bool& close);
  void Timer1Timer();
  void Timer2Timer();
  void ApplicationEvents1Idle();
  void Button9Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Tests and benchmarks read and set the window state through this one door
  // (tests/ui/MainFormProbe.h).
  friend class TMainFormProbe;

  // --- Window state. Read and written on the UI thread only. Texts are code
  // page 932 bytes, as everywhere in the program.
  std::string FHost;
  std::string FBaseURL;
  int32_t FPort = 0;
  int32_t FVLCPort = 0;
  std::string FVLCPath;
  int32_t FQuality = 0;
  TThreadRef FHttpThread;  // the current request worker, or none
  TThreadRef FVLCThread;   // the player thread while a player runs, or none
  // The playlist that hands the player a login, while that player may read it.
  std::optional<TPrivatePlaylist> FPlaylist;
  uint32_t FReloadFlags = 0;
  bool FStreaming = false;
  bool FForceClose = false;
  int32_t FStartTime = 0;
  uint32_t FStartTick = 0;
  bool FSeeking = false;
  int32_t FMouseButton = 0;
  std::string FUsername;
  std::string FPassword;
  std::array<TListBox*, 3> FChannelLists{};
  // The millisecond tick that the position clock reads; tests put their own here.
  std::function<uint32_t()> FTickSource;

  void WireHandlers();
  void RebuildBaseURL();
  void TerminateCurrentRequest();
  // The cursor a request start leaves.
  enum class TCursor { Arrow, Hourglass };
  // How every handler starts a request: the current worker is no longer
  // current, the status bar shows `status` (left as it is for null), the
  // cursor is set and a new worker of type T becomes the current one.
  template <class T, class... Args>
  void StartRequest(const char* status, TCursor cursor, Args&&... args) {
    TerminateCurrentRequest();
    ShowBusy(status, cursor);
    FHttpThread = StartThread<T>(std::forward<Args>(args)...);
  }
  // The status text (left as it is for null) and the cursor of a request.
  void ShowBusy(const char* status, TCursor cursor);

  // Start-up in steps (StartupShutdown.cpp). Before the window is built:
  // the settings file is read; the first page's list is asked for, if the
  // first page is a list (waiting for the password first only when a
  // username is set); the password's read from the credential store begins
  // on a thread of its own. Once the window is built, FormCreate takes the
  // password, fills the window in and shows that request as under way.
  struct TStartup;
  std::unique_ptr<TStartup> FStartup;
  void ReadSettingsAtStart();
  void AskForTheFirstList();
  // Starts reading the password from the credential store, once.
  void AskForThePassword();
  // Takes the password the credential store gave, waiting for it if need be.
  void TakeStoredPassword();
  void FillSettingsBoxes();
  // The settings as the window holds them, for the settings file.
  [[nodiscard]] TSettings CurrentSettings() const;
  // Gives the password to the credential store when shutdown has to and drops
  // a legacy entry of it from `ini`; the store's error, empty when none.
  TResult<void> SavePassword(TIniFile& ini) const;
  [[nodiscard]] uint32_t ElapsedSeconds() const;
  // A settings box's text as the program keeps it: code page 932 bytes, with
  // any pasted line break (CR, LF) dropped, since every setting is one line.
  [[nodiscard]] static std::string SettingText(const QLineEdit* box);

  Ui::TMainForm* ui;
  QLabel* FStatusPanel = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QMetaObject::Connection FTrackBarChange;
  TMainFormOptions FOptions;
  bool FSettingsLoaded = false;        // false when the settings file could not be read
  bool FPasswordStoreUnread = false;   // the credential store failed to answer at start-up
  bool FPasswordEdited = false;        // the user changed the password box after start-up
  std::string FPasswordAtStart;        // the password as start-up found it
  QFileDialog* OpenDialog1 = nullptr;  // made at its first use
  QString FLastPlayerFile;             // the dialog reopens with the file last chosen
};

// The single window; null before it is made and after it is gone.
extern TMainForm* MainForm;
