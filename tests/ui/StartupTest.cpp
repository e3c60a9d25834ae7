// Start-up and shutdown of the real window on a settings file in a temporary
// folder, with the password in the real credential store.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <filesystem>

#include "tests/ui/MainFormFixture.h"

namespace {

using StartupTest = MainFormTest;

// The file shutdown writes when there was none, compared byte for byte, so a new key or a changed
// default has to be entered here in its place too. Keys without a value are still written, and a
// blank line closes the section. ActivePage=4 is the settings page, which a first start shows.
const std::string kNewFile =
    "[System]\r\nHost=192.168.0.2\r\nPort=40001\r\nVLCPort=40005\r\nVLCPath=\r\nQuality=0\r\n"
    "ActivePage=4\r\nUsername=\r\nMACAddress=\r\nBroadcast=1\r\nWidth=300\r\nHeight=340\r\n"
    "WOLPort=\r\n\r\n";

TEST_F(StartupTest, FirstStartWithoutSettingsFile) {
  // Start-up then asks the default host for its quality list: only where
  // that request cannot leave this machine.
  if (!InIsolatedNetwork()) GTEST_SKIP() << "needs a network with loopback only (./run test)";
  TMainForm& f = Start();
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), kPageSettings);
  EXPECT_EQ(C().Edit1->text(), "192.168.0.2");
  // One box holds both ports, split by a comma: the server's first, then the one stored as
  // VLCPort.
  EXPECT_EQ(C().Edit2->text(), "40001,40005");
  EXPECT_EQ(f.Session().server.BaseURL(), "http://192.168.0.2:40001/");
  EXPECT_EQ(f.Session().server.port, 40001);
  EXPECT_EQ(f.Session().server.vlcPort, 40005);
  EXPECT_EQ(f.Session().server.quality, 0);
  EXPECT_EQ(f.Session().browsing.ReloadFlags(), kReloadFileList | kReloadQualityList);
  EXPECT_EQ(f.Session().playback.MouseButton(), 1);
  EXPECT_TRUE(C().CheckBox1->isChecked());
  EXPECT_EQ(f.size(), QSize(300, 340));
  // Page indices count from 0 and the list boxes' names from 1, so page 2 goes with ListBox3.
  EXPECT_EQ(f.Session().browsing.ListOfPage(2), C().ListBox3);
  // Shutdown is what writes the file, so its bytes can be compared only after this.
  Stop();
  EXPECT_EQ(Settings(), kNewFile) << "the keys in their order, CR LF, no password";
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(StartupTest, FirstPageFollowsHostPlayerAndActivePage) {
  // WriteBytes sets no execute permission, yet the rows with this path get past the settings page:
  // a plain file at the path is enough, while a folder or a missing file is not.
  const QString player = dir_.filePath("vlc");
  WriteBytes(player, "#!/bin/sh\n");
  const QString folder = dir_.filePath("folder");
  QDir().mkpath(folder);
  struct Case {
    const char* host;
    QString player;
    const char* activePage;  // null: no entry
    int expected;
  };
  // With a host and a player, ActivePage decides: 2 opens page 2, a missing or non-numeric entry
  // counts as 0, and a number outside the pages (7, -1) opens none. Without either of the two, the
  // settings page wins over the stored 2.
  const Case cases[] = {
      {"127.0.0.1", player, "2", 2},
      {"127.0.0.1", player, nullptr, 0},
      {"127.0.0.1", player, "7", kNoPage},
      {"127.0.0.1", player, "-1", kNoPage},
      {"127.0.0.1", player, "abc", 0},
      {"", player, "2", kPageSettings},
      {"127.0.0.1", folder, "2", kPageSettings},
      {"127.0.0.1", dir_.filePath("missing"), "2", kPageSettings},
      {"127.0.0.1", "", "2", kPageSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("host=") + c.host + " player=" + c.player.toStdString() +
                 " ActivePage=" + (c.activePage ? c.activePage : "(none)"));
    std::string ini = "[System]\r\nHost=" + std::string(c.host) +
                      "\r\nPort=1\r\nVLCPath=" + c.player.toStdString() + "\r\n";
    // A null pointer leaves the line out altogether; building a std::string from it would be
    // undefined behaviour.
    if (c.activePage) ini += "ActivePage=" + std::string(c.activePage) + "\r\n";
    // Each round needs its own file, because the Stop of the round before has saved the page it
    // showed.
    WriteSettings(ini);
    Start();
    EXPECT_EQ(C().PageControl1->ActivePageIndex(), c.expected);
    Stop();
    // Shutdown stores the page shown, -1 for none.
    EXPECT_NE(Settings().find("ActivePage=" + std::to_string(c.expected) + "\r\n"),
              std::string::npos);
  }
}

TEST_F(StartupTest, SettingsValuesAndForms) {
  // Section and key names are given in other cases than shutdown writes them in, and the MAC
  // address has spaces around it that must not reach its box.
  WriteSettings(
      "[system]\r\nHOST=127.0.0.1\r\nport=0x10\r\nVLCPort=$20\r\nquality=abc\r\n"
      "Username=\r\nBroadcast=0\r\nMACAddress= 00-11-22-33-44-55 \r\nWidth=420\r\nHeight=380\r\n"
      "WOLPort=9\r\n");
  TMainForm& f = Start();
  EXPECT_EQ(f.Session().server.host, "127.0.0.1");
  // Both hexadecimal prefixes are read: 0x10 is 1 * 16 = 16, and $20 is 2 * 16 = 32. Edit2 then
  // shows them in decimal.
  EXPECT_EQ(f.Session().server.port, 16);
  EXPECT_EQ(f.Session().server.vlcPort, 32);
  // "abc" is no number, so the default quality 0 stands.
  EXPECT_EQ(f.Session().server.quality, 0);
  EXPECT_EQ(f.Session().server.username, "");
  EXPECT_EQ(f.Session().server.BaseURL(), "http://127.0.0.1:16/");
  EXPECT_EQ(C().Edit2->text(), "16,32");
  EXPECT_FALSE(C().CheckBox1->isChecked());
  EXPECT_EQ(C().Edit6->text(), "00-11-22-33-44-55");
  EXPECT_EQ(C().Edit7->text(), "9");
  EXPECT_EQ(f.size(), QSize(420, 380));
  Stop();
  // How each entry's other forms read: tests/core/SettingsTest.cpp.
}

TEST_F(StartupTest, UnknownEntriesSurviveAndCommentsGo) {
  WriteSettings(
      "; written by hand\r\n[Other]\r\na = b\r\n\r\n[System]\r\n; note\r\nHost=127.0.0.1\r\n"
      "Port=1\r\nFoo=bar\r\nodd line\r\n[Later]\nx=1\n");
  Start();
  // The key is already in the file, so the new value must appear on its old line, ahead of Port,
  // and not among the keys added at the end.
  C().Edit1->setText("localhost");
  Stop();
  // Comments are dropped, "a = b" loses its spaces, and the line without an equals sign stays
  // where it was. Keys the section lacked follow its own lines in the usual order, before the next
  // section. Bare LF endings come out as CR LF, and each section ends with a blank line, also
  // [Later], which had none before it.
  EXPECT_EQ(Settings(),
            "[Other]\r\na=b\r\n\r\n"
            "[System]\r\nHost=localhost\r\nPort=1\r\nFoo=bar\r\nodd line\r\nVLCPort=40005\r\n"
            "VLCPath=\r\nQuality=0\r\nActivePage=4\r\nUsername=\r\nMACAddress=\r\nBroadcast=1\r\n"
            "Width=300\r\nHeight=340\r\nWOLPort=\r\n\r\n"
            "[Later]\r\nx=1\r\n\r\n");
}

TEST_F(StartupTest, PasswordLivesInTheCredentialStore) {
  if (!StoreWorks()) GTEST_SKIP() << "no credential store here (./run test provides one)";
  WriteSettings("[System]\r\nHost=127.0.0.1\r\nPort=1\r\nUsername=user\r\nPassword=from file\r\n");
  TMainForm& f = Start();
  EXPECT_EQ(f.Session().server.password, "from file") << "an empty store falls back to the file";
  EXPECT_EQ(C().Edit5->text(), "from file");
  C().Edit5->setText("secret \xE3\x83\x91");  // a Japanese character too
  Stop();
  // Shutdown has moved the password to the store and dropped the entry that start-up read it from.
  EXPECT_EQ(Settings().find("Password"), std::string::npos);

  // The store's password wins over a file entry.
  WriteSettings(Settings() + "[System]\r\nPassword=stale\r\n");
  TMainForm& again = Start();
  // The box holds Unicode text, and the session the same text in code page 932: the character
  // typed as the UTF-8 bytes E3 83 91 comes back from the store as the two bytes 83 70.
  EXPECT_EQ(again.Session().server.password, "secret \x83\x70");  // code page 932 bytes
  C().Edit5->setText("");
  Stop();

  // An empty password removes the entry.
  const TCredentialStore::ReadResult stored = TCredentialStore(service_).Read();
  // Two answers in one: the result itself tells whether the store could be read, and its value
  // whether an entry was there. Only the first being true and the second false proves the removal.
  ASSERT_TRUE(stored) << stored.Error();
  EXPECT_FALSE(stored.Value());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(StartupTest, GarbageSettingsFilesStartWithDefaults) {
  // Most of these leave the default host in place, which start-up asks.
  if (!InIsolatedNetwork()) GTEST_SKIP() << "needs a network with loopback only (./run test)";
  using namespace std::string_literals;
  std::string binary;
  // 167 is odd, so any 256 consecutive steps give every byte value once; 4096 bytes hold each of
  // them 16 times, NUL, CR and LF included. The run begins 13, 180, 91.
  for (int i = 0; i < 4096; ++i) binary += char((i * 167 + 13) & 0xFF);
  // 1 << 20 is 1048576 characters, used both as a line of its own and as the value of Port.
  const std::string longLine(1 << 20, 'A');
  // The s suffix keeps the text after an embedded NUL, where a plain literal would end. The
  // literal is split after "4\0" because an octal escape takes up to three digits: joined, "\0002"
  // would be a NUL and a single 2.
  const std::string cases[] = {
      binary,
      "[System]\r\nHost=127.0.0.1\r\nPort=4\0"
      "002\r\nVLCPort=\0\r\n"s,
      longLine + "\r\n[System]\r\nHost=127.0.0.1\r\nPort=" + longLine + "\r\n",
      "[\r\n[\r\n[\n[[\r[\r\n",
      "[System]\r\n[]\r\n=\r\n==\r\n[System\r\nPort\r\n",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    WriteSettings(cases[i]);
    // What these files read as: tests/core/SettingsTest.cpp.
    Start();
    // No case names a player, so the settings page opens even where the host is read as 127.0.0.1.
    EXPECT_EQ(C().PageControl1->ActivePageIndex(), kPageSettings);
    Stop();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
  }
}

TEST_F(StartupTest, UnreadableSettingsFileIsReportedAndKept) {
  // Opening a folder as a file fails for every user, while missing read permission would not stop
  // root.
  ASSERT_TRUE(QDir().mkpath(settingsPath_));  // a folder where the file should be
  TMainForm& f = Start();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("TavelinClient.ini")) << errors_[0].toStdString();
  EXPECT_EQ(f.Session().server.port, 40001);
  EXPECT_EQ(f.Session().playback.MouseButton(), 1) << "seeking still knows the primary button";
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), kPageSettings);
  Stop();
  // The count still being 1 shows that shutdown did not try to save: a write to this path would
  // fail and be reported as well.
  EXPECT_EQ(errors_.size(), 1) << "nothing more is reported and nothing is written";
  EXPECT_TRUE(QFileInfo(settingsPath_).isDir());
}

TEST_F(StartupTest, UnwritableSettingsFileIsReportedAndTheProgramEnds) {
  const QString folder = dir_.filePath("gone");
  QDir().mkpath(folder);
  // The file gets a folder of its own, which can be removed without touching the rest of dir_. The
  // path has to be changed before WriteSettings and Start use it.
  settingsPath_ = folder + "/TavelinClient.ini";
  WriteSettings("[System]\r\nHost=127.0.0.1\r\nPort=1\r\n");
  Start();
  // Start-up has read the file by now, so only the save at shutdown can fail.
  QDir(folder).removeRecursively();
  Stop();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("TavelinClient.ini")) << errors_[0].toStdString();
}

}  // namespace

namespace {

// A line break pasted into a settings box never splits a line of the file:
// a "[System]" line smuggled in would reset every setting at the next start.
TEST_F(StartupTest, LineBreaksInSettingsBoxesNeverReachTheFile) {
  WriteSettings("[System]\r\nHost=127.0.0.1\r\nPort=1\r\n");
  TMainForm& f = Start();
  // The boxes get CR LF pairs, a lone CR (Edit3) and a lone LF (Edit4), both inside the text and
  // at its end.
  C().Edit1->setText("host\r\n[System]\r\nHost=evil");
  C().Edit2->setText("1234\r\n,5678\n");
  C().Edit3->setText("/opt/vlc\r[Other]\rx=1");
  C().Edit4->setText("us\ner");
  C().Edit5->setText("pass\r\nword");
  C().Edit6->setText("00-11-22\r\n-33-44-55");
  C().Edit7->setText("9\n\n");
  // Checked before Stop: the breaks are gone from the session's values already, not just from the
  // saved file. Only CR and LF are removed, so "1234\r\n,5678\n" becomes "1234,5678" and still
  // gives two ports.
  EXPECT_EQ(f.Session().server.host, "host[System]Host=evil");
  EXPECT_EQ(f.Session().server.port, 1234);
  EXPECT_EQ(f.Session().server.vlcPort, 5678);
  EXPECT_EQ(f.Session().server.BaseURL(), "http://host[System]Host=evil:1234/");
  EXPECT_EQ(f.Session().server.vlcPath, "/opt/vlc[Other]x=1");
  EXPECT_EQ(f.Session().server.username, "user");
  EXPECT_EQ(f.Session().server.password, "password");
  C().Edit5->setText("");  // keeps the credential store out of this test
  Stop();
  // The pasted section names stay inside their values, so the file has one [System] section and no
  // [Other].
  EXPECT_EQ(Settings(),
            "[System]\r\nHost=host[System]Host=evil\r\nPort=1234\r\nVLCPort=5678\r\n"
            "VLCPath=/opt/vlc[Other]x=1\r\nQuality=0\r\nActivePage=4\r\nUsername=user\r\n"
            "MACAddress=00-11-22-33-44-55\r\nBroadcast=1\r\nWidth=300\r\nHeight=340\r\n"
            "WOLPort=9\r\n\r\n");
}

#ifndef _WIN32
// The user made the file read-only: shutdown reports a failed write and
// leaves the file as it is, even where the process could replace it.
TEST_F(StartupTest, ReadOnlySettingsFileIsReportedAndKept) {
  const std::string before = "[System]\r\nHost=127.0.0.1\r\nPort=1\r\n";
  WriteSettings(before);
  ASSERT_TRUE(
      QFile::setPermissions(settingsPath_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  Start();
  // Had the save gone through, Host=localhost would show in the bytes compared below.
  C().Edit1->setText("localhost");
  Stop();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("TavelinClient.ini")) << errors_[0].toStdString();
  EXPECT_EQ(Settings(), before);
  namespace fs = std::filesystem;
  // A file put in place of the old one could hold the same bytes with other permissions, so the
  // mode is compared too: still read-only for all three classes.
  EXPECT_EQ(fs::status(settingsPath_.toStdString()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"TavelinClient.ini"});
}
#endif

}  // namespace
