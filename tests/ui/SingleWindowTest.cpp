// One window per settings file: a second start of the client on the same
// file brings the first one's window to the front and ends with 0; starts
// on another file run beside it; a crashed client's lock and socket do not
// stop the next start. The doorbell in the process, then the built client
// itself, started as processes on the offscreen platform.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <future>
#include <thread>

#include "app/SingleWindow.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/MainFormFixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#endif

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

// The built client, copied into a folder of its own: its settings file is
// the one beside it.
class TClientProcess {
 public:
  explicit TClientProcess(const QString& folder)
      : exe_(QDir(folder).filePath(QFileInfo(TAVELIN_CLIENT_PATH).fileName())) {
#ifdef _WIN32
    // Its libraries and Qt's plugins stay beside the built one.
    const QString runtime = QDir::toNativeSeparators(QFileInfo(TAVELIN_CLIENT_PATH).absolutePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", runtime + ';' + environment.value("PATH"));
    environment.insert("QT_PLUGIN_PATH", runtime);
    // A program without a console logs to the debugger, not to its standard error.
    environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    process_.setProcessEnvironment(environment);
#endif
  }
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
  [[nodiscard]] bool Running() const {
    return process_.state() != QProcess::NotRunning;
  }
  [[nodiscard]] qint64 Pid() const {
    return process_.processId();
  }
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

#ifdef _WIN32
// Whether the doorbell `name` is there: its owner answers once its window is up.
bool DoorbellExists(const QString& name) {
  const HANDLE ask = OpenEventW(SYNCHRONIZE, FALSE, (name + "-ask").toStdWString().c_str());
  if (ask) CloseHandle(ask);
  return ask != nullptr;
}
#endif

class SingleWindowProcessTest : public ::testing::Test {
 protected:
  // A folder holding a copy of the client and its settings file.
  QString Folder(const QString& name) {
    const QString folder = dir_.filePath(name);
    if (!QFileInfo::exists(folder)) {
      EXPECT_TRUE(QDir().mkpath(folder));
      EXPECT_TRUE(QFile::copy(TAVELIN_CLIENT_PATH,
                              folder + '/' + QFileInfo(TAVELIN_CLIENT_PATH).fileName()));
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
  // Waits until `client` owns the settings file in `folder` and listens
  // (on Windows: until it owns the file).
  bool Owns(TClientProcess& client, const QString& folder) {
    const QString socket =
        TSingleWindow::DoorbellName(dir_.filePath(folder + "/TavelinClient.ini"));
    return WaitUntil([&] {
      return client.Running() && LockHolder(folder) == QByteArray::number(client.Pid()) &&
#ifdef _WIN32
             DoorbellExists(socket);
#else
             QFileInfo::exists(socket);
#endif
    });
  }

  QTemporaryDir dir_;
  std::vector<std::unique_ptr<TClientProcess>> clients_;
};

#ifndef _WIN32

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

// A lock file as QLockFile writes it for this process, with the process id
// and the program's name put in its first two lines.
QByteArray LockBytes(const QString& scratch, qint64 pid, const QByteArray& program = {}) {
  QLockFile lock(scratch);
  EXPECT_TRUE(lock.tryLock(0));
  QList<QByteArray> lines = QByteArray::fromStdString(ReadBytes(scratch)).split('\n');
  lock.unlock();
  EXPECT_GE(lines.size(), 2);
  lines[0] = QByteArray::number(pid);
  if (!program.isEmpty()) lines[1] = program;
  return lines.join('\n');
}

void WriteLock(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
  WriteBytes(path, bytes.toStdString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A lock that names a process that is running but is not the client that
// wrote it (a process id used again, as Wine does once its server has
// ended) is taken over at once: the start opens its window instead of
// waiting for a doorbell nobody answers and ending without one.
TEST_F(SingleWindowProcessTest, LockOfAnEndedClientWhoseIdIsUsedAgainIsTakenOver) {
  TClientProcess& other = Client("other");  // a running client, of another settings file
  ASSERT_TRUE(Owns(other, "other")) << other.Log().toStdString();
  const QByteArray otherLock =
      QByteArray::fromStdString(ReadBytes(dir_.filePath("other/TavelinClient.ini.lock")));
  const QString scratch = dir_.filePath("scratch.lock");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const struct {
    const char* what;
    QByteArray lock;
    QDateTime modified;
  } cases[] = {
      {"names this very process", LockBytes(scratch, QCoreApplication::applicationPid()), now},
      {"names a running process of another program", LockBytes(scratch, other.Pid()), now},
      {"was written before its process started", otherLock, now.addSecs(-3600)},
  };
  const QString settings = dir_.filePath("TavelinClient.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLock(settings + ".lock", c.lock, c.modified);
    TSingleWindow start(settings);
    EXPECT_EQ(start.Claim(seconds(1)), TSingleWindow::TClaim::First);
    EXPECT_EQ(ClaimElsewhere(settings), TSingleWindow::TClaim::Shown) << "and it owns the file";
  }
  // A live client's own lock stays its own.
  TSingleWindow start(dir_.filePath("other/TavelinClient.ini"));
  EXPECT_EQ(start.Claim(seconds(1)), TSingleWindow::TClaim::Shown);
  EXPECT_TRUE(WaitUntil([&] { return other.Rings() == 1; })) << other.Log().toStdString();
}

// A client ended by force leaves its lock; the next start owns the file and
// answers the one after it.
TEST_F(SingleWindowProcessTest, StartAfterAForcedEndOwnsTheFile) {
  TClientProcess& ended = Client("a");
  ASSERT_TRUE(Owns(ended, "a")) << ended.Log().toStdString();
  const qint64 endedPid = ended.Pid();
  ended.Kill();
  ASSERT_EQ(LockHolder("a"), QByteArray::number(endedPid));
  TClientProcess& next = Client("a");
  ASSERT_TRUE(Owns(next, "a")) << next.Log().toStdString();
  TClientProcess& second = Client("a");
  EXPECT_EQ(second.WaitExit(seconds(60)), 0) << second.Log().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return next.Rings() == 1; })) << next.Log().toStdString();
}

#ifndef _WIN32
// Sets an environment variable, or unsets it, while it lives.
class TScopedEnvironment {
 public:
  TScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~TScopedEnvironment() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A tmpfs of this test's at `folder`, gone with the object.
class TScratchMount {
 public:
  explicit TScratchMount(const QString& folder) : path_(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    mounted_ = mount("tmpfs", path_.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
  }
  ~TScratchMount() {
    if (mounted_) umount2(path_.constData(), MNT_DETACH);
  }
  TScratchMount(const TScratchMount&) = delete;
  TScratchMount& operator=(const TScratchMount&) = delete;
  [[nodiscard]] bool Mounted() const { return mounted_; }
  [[nodiscard]] bool MakeReadOnly() const {
    return mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills it up to its last byte.
  void Fill() const {
    QFile filler(QFile::decodeName(path_) + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }

 private:
  QByteArray path_;
  bool mounted_ = false;
};

#define SKIP_UNLESS_ROOT()                                                                    \
  if (geteuid() != 0) {                                                                       \
    GTEST_SKIP() << "needs root (the tests' own namespace) to mount and act as another user"; \
  }

// A lock beside the settings file cannot be made on a full disk: the start
// says so and meets an owner through its lock in the private folder; with
// no room there either it runs without the guarantee of one window, saying
// so once, instead of waiting and ending.
TEST_F(SingleWindowTest, FullDiskBesideTheSettingsFileDoesNotStopTheStart) {
  SKIP_UNLESS_ROOT();
  const TScratchMount disk(dir_.filePath("full"));
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
  const QString settings = dir_.filePath("full/TavelinClient.ini");
  WriteBytes(settings, "[System]\r\nActivePage=4\r\n");
  disk.Fill();
  {
    TLogCapture log;
    TSingleWindow first(settings);
    EXPECT_EQ(first.Claim(seconds(1)), TSingleWindow::TClaim::First);
    EXPECT_TRUE(log.Lines().join('\n').contains("No space left on device"))
        << log.Lines().join('\n').toStdString();
    EXPECT_EQ(ClaimElsewhere(settings), TSingleWindow::TClaim::Shown);
  }
  // The private folder on the full disk too.
  const TScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  const TScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("full")));
  TLogCapture log;
  TSingleWindow start(settings);
  EXPECT_EQ(start.Claim(seconds(1)), TSingleWindow::TClaim::Unguarded);
  const QStringList warnings = log.Lines(QtWarningMsg);
  ASSERT_EQ(warnings.size(), 1) << log.Lines().join('\n').toStdString();
  EXPECT_TRUE(warnings[0].contains("without the guarantee of one window"));
  EXPECT_TRUE(warnings[0].contains("No space left on device")) << warnings[0].toStdString();
}

// The names an earlier build used in the temporary folder, which anyone can
// make first: the lock of a settings file whose folder is read-only, and
// the runtime folder Qt falls back on without $XDG_RUNTIME_DIR. Another
// user holding them changes nothing: the lock and the doorbell are in the
// user's private folder.
TEST_F(SingleWindowTest, AnotherUsersNamesInTheTemporaryFolderChangeNothing) {
  SKIP_UNLESS_ROOT();
  // A temporary folder of this test's, as open as /tmp.
  const QString tmp = dir_.filePath("tmp");
  ASSERT_TRUE(QDir().mkpath(tmp));
  ASSERT_EQ(chmod(QFile::encodeName(tmp).constData(), 01777), 0);
  const TScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(tmp));
  const TScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  const TScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
  const TScratchMount readOnly(dir_.filePath("ro"));
  if (!readOnly.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
  const QString settings = dir_.filePath("ro/TavelinClient.ini");
  WriteBytes(settings, "[System]\r\nActivePage=4\r\n");
  ASSERT_TRUE(readOnly.MakeReadOnly());

  // User nobody's process and files.
  QProcess nobody;
  nobody.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "60"});
  ASSERT_TRUE(nobody.waitForStarted());
  const QString planted = QFileInfo(TSingleWindow::DoorbellName(settings)).completeBaseName();
  ASSERT_TRUE(planted.startsWith("TavelinClient-")) << planted.toStdString();
  const QString oldLock = tmp + '/' + planted + ".lock";
  WriteBytes(oldLock,
             LockBytes(dir_.filePath("scratch.lock"), nobody.processId(), "sleep").toStdString());
  const QString qtRuntime = tmp + "/runtime-root";
  ASSERT_TRUE(QDir().mkpath(qtRuntime));
  for (const QString& path : {oldLock, qtRuntime}) {
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
  }

  TSingleWindow first(settings);
  EXPECT_EQ(first.Claim(seconds(1)), TSingleWindow::TClaim::First);
  const QString doorbell = TSingleWindow::DoorbellName(settings);
  struct stat folder {};
  ASSERT_EQ(lstat(QFile::encodeName(QFileInfo(doorbell).path()).constData(), &folder), 0)
      << doorbell.toStdString();
  EXPECT_EQ(folder.st_uid, geteuid()) << doorbell.toStdString();
  EXPECT_EQ(folder.st_mode & 077, 0u) << doorbell.toStdString();
  EXPECT_EQ(ClaimElsewhere(settings), TSingleWindow::TClaim::Shown);
  EXPECT_EQ(first.Rings(), 1);
  nobody.kill();
  nobody.waitForFinished();
}

// A start never says "show" to a socket of another user's: its answer
// would end the start with no window.
TEST_F(SingleWindowTest, DoorbellOfAnotherUserIsNotRung) {
  SKIP_UNLESS_ROOT();
  TSingleWindow first(settingsPath_);
  ASSERT_EQ(first.Claim(), TSingleWindow::TClaim::First);
  const QByteArray socket = QFile::encodeName(TSingleWindow::DoorbellName(settingsPath_));
  ASSERT_EQ(lchown(socket.constData(), 65534, 65534), 0);
  EXPECT_EQ(ClaimElsewhere(settingsPath_), TSingleWindow::TClaim::Unanswered);
  EXPECT_EQ(first.Rings(), 0);
}
#endif

}  // namespace
