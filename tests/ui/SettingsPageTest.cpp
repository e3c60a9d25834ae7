// The settings page's "..." dialog, and the default host asked at the first start.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"

namespace {

using SettingsPageTest = MainFormTest;

// The first start without a settings file asks the default host for its
// quality list. The test command gives that address to loopback inside its
// own network namespace, so this request cannot leave the machine.
TEST_F(SettingsPageTest, FirstStartAsksTheDefaultHostForItsQualities) {
  if (!InIsolatedNetwork()) GTEST_SKIP() << "needs a network with loopback only (./run test)";
  std::unique_ptr<TScriptedServer> host;
  try {
    host = std::make_unique<TScriptedServer>("192.168.0.2", 40001);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "192.168.0.2 is not an address of this namespace: " << e.what();
  }
  host->Enqueue(TScriptedServer::Action::Ok("low\fhigh"));
  TMainForm& f = Start();
  ASSERT_TRUE(WaitUntil([&] { return !f.Session().requests.Busy(); }));
  const auto requests = host->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes,
            "GET /GetQualityList HTTP/1.1\r\nHost: 192.168.0.2:40001\r\n"
            "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
  EXPECT_EQ(C().ComboBox1->count(), 2);
  EXPECT_EQ(f.Session().server.quality, 0);
}

}  // namespace

namespace {

// Answers the modal file dialog once it shows: `answer` gets the dialog.
void WhenDialogShows(const std::function<void(QFileDialog*)>& answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start(10);
}

TEST_F(SettingsPageTest, PlayerPathDialogFirstOpensInTheFolderOfThePlayerSetNow) {
  const QString folder = dir_.filePath("player");
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteSettings("[System]\r\nHost=\r\nVLCPath=" + (folder + "/vlc").toStdString() + "\r\n");
  TMainForm& f = Start();
  QString opened;
  WhenDialogShows([&](QFileDialog* dialog) {
    opened = dialog->directory().absolutePath();
    dialog->reject();
  });
  f.Button1Click();
  EXPECT_EQ(opened, folder);
}

TEST_F(SettingsPageTest, PlayerPathDialogFiltersForVlcAndReopensWithTheLastFile) {
  WriteSettings("[System]\r\nHost=\r\n");
  TMainForm& f = Start();
  const QString vlc = dir_.filePath("vlc");
  WriteBytes(vlc, "#!/bin/sh\n");

  QStringList filters;
  WhenDialogShows([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    // The dialog leaves its file name box alone while that box has the
    // focus (the user may be typing), and whether it has it depends on the
    // cases before: the focus goes first.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    dialog->selectFile(vlc);
    static_cast<QDialog*>(dialog)->accept();  // as the user's "Open"
  });
  f.Button1Click();
  ASSERT_EQ(filters.size(), 1);
  EXPECT_TRUE(filters[0].startsWith("VLC media player(vlc.exe)")) << filters[0].toStdString();
  // The one filter offers both players, and nothing else.
  const QStringList patterns = filters[0].section('(', -1).chopped(1).split(' ');
#ifdef _WIN32
  for (const char* name : {"vlc.exe", "mpv.exe", "MPV.EXE"}) {
    EXPECT_TRUE(QDir::match(patterns, name)) << name;
  }
  for (const char* name : {"vlc", "mpv", "mplayer.exe", "mpv.exe.lnk"}) {
    EXPECT_FALSE(QDir::match(patterns, name)) << name;
  }
#else
  for (const char* name : {"vlc", "mpv"}) EXPECT_TRUE(QDir::match(patterns, name)) << name;
  for (const char* name : {"mplayer", "mpv.sh", "vlc.exe"}) {
    EXPECT_FALSE(QDir::match(patterns, name)) << name;
  }
#endif
  // The path as the system writes it (backslashes on Windows).
  const QString shown = QDir::toNativeSeparators(vlc);
  EXPECT_EQ(C().Edit3->text(), shown);
  EXPECT_EQ(f.Session().server.vlcPath, shown.toStdString());
  EXPECT_EQ(f.Session().browsing.ReloadFlags(), kReloadFileList | kReloadQualityList)
      << "the path sets no bit";

  // Reopened, it starts on the file chosen last; cancelling changes nothing.
  C().Edit3->setText("/elsewhere/vlc");
  QStringList preselected;
  WhenDialogShows([&](QFileDialog* dialog) {
    preselected = dialog->selectedFiles();
    dialog->reject();
  });
  f.Button1Click();
  EXPECT_EQ(preselected, QStringList{vlc});
  EXPECT_EQ(C().Edit3->text(), "/elsewhere/vlc");
}

}  // namespace
