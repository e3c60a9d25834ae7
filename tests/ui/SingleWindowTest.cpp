// One window per settings file: a second start of the client on the same
// file brings the first one's window to the front and ends with 0; starts
// on another file run beside it; a crashed client's lock and socket do not
// stop the next start. The doorbell in the process, then the built client
// itself, started as processes on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <future>
#include <thread>

#include "app/SingleWindow.h"
#include "tests/ui/MainFormFixture.h"

namespace {

using namespace std::chrono;
using SingleWindowTest = MainFormTest;

TEST_F(SingleWindowTest, DoorbellIsNamedByTheFileAndNotByItsPath) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath("a/b"));
  const QString file = dir_.filePath("a/TavelinClient.ini");
  const QString name = TSingleWindow::DoorbellName(file);
  EXPECT_EQ(TSingleWindow::DoorbellName(dir_.filePath("a/b/../TavelinClient.ini")), name);
  WriteBytes(file, "[System]\r\n");
  EXPECT_EQ(TSingleWindow::DoorbellName(file), name) << "the same once the file exists";
  EXPECT_NE(TSingleWindow::DoorbellName(dir_.filePath("a/b/TavelinClient.ini")), name);
  EXPECT_NE(TSingleWindow::DoorbellName(dir_.filePath("a/Other.ini")), name);
}

// A second claim on another thread, while this one runs the window's events.
TSingleWindow::TClaim ClaimElsewhere(const QString& settingsPath) {
  std::promise<TSingleWindow::TClaim> claimed;
  std::future<TSingleWindow::TClaim> result = claimed.get_future();
  std::thread second([&] {
    TSingleWindow other(settingsPath);
    claimed.set_value(other.Claim(seconds(5)));
  });
  WaitUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, seconds(10));
  second.join();
  return result.get();
}

TEST_F(SingleWindowTest, SecondClaimBringsTheMinimizedWindowToTheFront) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  TSingleWindow first(settingsPath_);
  ASSERT_EQ(first.Claim(), TSingleWindow::TClaim::First);
  TMainForm& f = Start();
  f.show();
  first.Serve(&f);
  f.showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return f.isMinimized(); }));
  QWidget other;  // holds the focus meanwhile
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));

  EXPECT_EQ(ClaimElsewhere(settingsPath_), TSingleWindow::TClaim::Shown);
  EXPECT_EQ(first.Rings(), 1);
  EXPECT_TRUE(WaitUntil([&] { return !f.isMinimized() && QApplication::activeWindow() == &f; }))
      << "minimized " << f.isMinimized();
  EXPECT_TRUE(f.isVisible());
}

TEST_F(SingleWindowTest, RingBeforeTheWindowIsServedShowsItOnceItIs) {
  TSingleWindow first(settingsPath_);
  ASSERT_EQ(first.Claim(), TSingleWindow::TClaim::First);
  EXPECT_EQ(ClaimElsewhere(settingsPath_), TSingleWindow::TClaim::Shown);
  EXPECT_EQ(first.Rings(), 1);
  QWidget window;
  first.Serve(&window);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(SingleWindowTest, ReleasedFileIsClaimedAgainAndAnotherFileIsFree) {
  {
    TSingleWindow first(settingsPath_);
    ASSERT_EQ(first.Claim(), TSingleWindow::TClaim::First);
    TSingleWindow beside(dir_.filePath("Other.ini"));
    EXPECT_EQ(beside.Claim(), TSingleWindow::TClaim::First);
  }
  TSingleWindow again(settingsPath_);
  EXPECT_EQ(again.Claim(), TSingleWindow::TClaim::First);
  EXPECT_EQ(ClaimElsewhere(settingsPath_), TSingleWindow::TClaim::Shown);
}

#ifndef _WIN32
// The built client, copied into a folder of its own: its settings file is
// the one beside it.
class TClientProcess {
 public:
  explicit TClientProcess(const QString& folder) : exe_(QDir(folder).filePath("TavelinClient")) {}
  ~TClientProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  void Start() {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(exe_, {});
  }
  [[nodiscard]] bool Running() const { return process_.state() != QProcess::NotRunning; }
  [[nodiscard]] qint64 Pid() const { return process_.processId(); }
  // Waits for its end; its exit code, or -1 when it did not end or crashed.
  int WaitExit(milliseconds wait = seconds(20)) {
    const bool ended = WaitUntil([&] { return !Running(); }, wait);
    if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  // How many times its log says a second start brought its window to the front.
  int Rings() {
    log_ += process_.readAllStandardError();
    return int(log_.count("another start of this settings file: the window comes to the front"));
  }
  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  [[nodiscard]] QByteArray Log() {
    (void)Rings();
    return log_;
  }
  QProcess process_;

 private:
  QString exe_;
  QByteArray log_;
};

class SingleWindowProcessTest : public ::testing::Test {
 protected:
  // A folder holding a copy of the client and its settings file.
  QString Folder(const QString& name) {
    const QString folder = dir_.filePath(name);
    if (!QFileInfo::exists(folder)) {
      EXPECT_TRUE(QDir().mkpath(folder));
      EXPECT_TRUE(QFile::copy(TAVELIN_CLIENT_PATH, folder + "/TavelinClient"));
      // The settings page: no list to ask for.
      WriteBytes(folder + "/TavelinClient.ini", "[System]\r\nActivePage=4\r\n");
    }
    return folder;
  }
  TClientProcess& Client(const QString& folder) {
    clients_.push_back(std::make_unique<TClientProcess>(Folder(folder)));
    clients_.back()->Start();
    return *clients_.back();
  }
  // The process whose lock is on the settings file in `folder`.
  QByteArray LockHolder(const QString& folder) {
    return QByteArray::fromStdString(ReadBytes(dir_.filePath(folder + "/TavelinClient.ini.lock")))
        .split('\n')
        .value(0);
  }
  // Waits until `client` owns the settings file in `folder` and listens.
  bool Owns(TClientProcess& client, const QString& folder) {
    const QString socket =
        TSingleWindow::DoorbellName(dir_.filePath(folder + "/TavelinClient.ini"));
    return WaitUntil([&] {
      return client.Running() && LockHolder(folder) == QByteArray::number(client.Pid()) &&
             QFileInfo::exists(socket);
    });
  }

  QTemporaryDir dir_;
  std::vector<std::unique_ptr<TClientProcess>> clients_;
};

TEST_F(SingleWindowProcessTest, SecondStartRaisesTheFirstWindowAndEndsWithZero) {
  TClientProcess& first = Client("a");
  ASSERT_TRUE(Owns(first, "a")) << first.Log().toStdString();
  for (int start = 1; start <= 2; ++start) {
    TClientProcess& second = Client("a");
    EXPECT_EQ(second.WaitExit(), 0) << second.Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return first.Rings() == start; })) << first.Log().toStdString();
  }
  EXPECT_TRUE(first.Running());
}

TEST_F(SingleWindowProcessTest, AnotherSettingsFileRunsBeside) {
  TClientProcess& a = Client("a");
  TClientProcess& b = Client("b");
  ASSERT_TRUE(Owns(a, "a")) << a.Log().toStdString();
  ASSERT_TRUE(Owns(b, "b")) << b.Log().toStdString();
  TClientProcess& again = Client("b");
  EXPECT_EQ(again.WaitExit(), 0);
  EXPECT_TRUE(WaitUntil([&] { return b.Rings() == 1; }));
  EXPECT_EQ(a.Rings(), 0) << "the window of the other file stays where it is";
  EXPECT_TRUE(a.Running() && b.Running());
}

TEST_F(SingleWindowProcessTest, TwoStartsAtOnceLeaveOneWindow) {
  (void)Folder("a");
  TClientProcess& one = Client("a");
  TClientProcess& two = Client("a");
  ASSERT_TRUE(WaitUntil([&] { return !one.Running() || !two.Running(); }, seconds(20)));
  TClientProcess& ended = one.Running() ? two : one;
  TClientProcess& stays = one.Running() ? one : two;
  EXPECT_EQ(ended.WaitExit(), 0) << ended.Log().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return stays.Rings() == 1; }))
      << "ended: " << ended.Log().toStdString() << "stays: " << stays.Log().toStdString();
  EXPECT_TRUE(Owns(stays, "a"));
}

TEST_F(SingleWindowProcessTest, OwnerThatNeverAnswersKeepsTheFileToItself) {
  const QString settings = Folder("a") + "/TavelinClient.ini";
  QLockFile owner(settings + ".lock");  // held here, with no doorbell
  ASSERT_TRUE(owner.tryLock(0));
  const std::string before = ReadBytes(settings);
  TClientProcess& start = Client("a");
  EXPECT_EQ(start.WaitExit(seconds(30)), 1) << start.Log().toStdString();
  EXPECT_TRUE(start.Log().contains("does not answer")) << start.Log().toStdString();
  EXPECT_EQ(ReadBytes(settings), before);
}

TEST_F(SingleWindowProcessTest, CrashedClientsLockAndSocketDoNotStopTheNextStart) {
  TClientProcess& crashed = Client("a");
  ASSERT_TRUE(Owns(crashed, "a"));
  const qint64 crashedPid = crashed.Pid();
  crashed.Kill();  // leaves its lock file and its socket
  ASSERT_EQ(LockHolder("a"), QByteArray::number(crashedPid));
  ASSERT_TRUE(QFileInfo::exists(TSingleWindow::DoorbellName(dir_.filePath("a/TavelinClient.ini"))));
  TClientProcess& next = Client("a");
  ASSERT_TRUE(Owns(next, "a")) << next.Log().toStdString();
  TClientProcess& second = Client("a");
  EXPECT_EQ(second.WaitExit(), 0) << second.Log().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return next.Rings() == 1; })) << next.Log().toStdString();
}
#endif

}  // namespace
