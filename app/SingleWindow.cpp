#include "app/SingleWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QWidget>
#include <filesystem>

#include "player/PrivateFolder.h"
#include "support/Log.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <QWinEventNotifier>
#else
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#endif

namespace {

// Who runs the program: another user's client never answers this one's.
QString UserName() {
#ifdef Q_OS_WIN
  return qEnvironmentVariable("USERDOMAIN") + '\\' + qEnvironmentVariable("USERNAME");
#else
  return QString::number(::getuid());
#endif
}

// One name for every path of a file, whether or not it exists yet.
QString CanonicalPath(const QString& path) {
  const QFileInfo file(path);
  QString canonical = file.canonicalFilePath();
  if (canonical.isEmpty()) {
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    canonical = (folder.isEmpty() ? file.absolutePath() : folder) + '/' + file.fileName();
  }
#ifdef Q_OS_WIN
  canonical = canonical.toLower();  // the file system ignores case
#endif
  return canonical;
}

QString HashOf(const QString& settingsPath) {
  const QByteArray key = (CanonicalPath(settingsPath) + '\n' + UserName()).toUtf8();
  return QString::fromLatin1(
      QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

// A path of the file system as Qt spells it.
QString QtPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QDir::fromNativeSeparators(QString::fromStdWString(path.wstring()));
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// The user's private folder, made if missing; empty (with the reason in
// `why`) when there is none.
QString PrivateFolderPath(QString* why = nullptr) {
  const TResult<std::filesystem::path> folder = PrivateFolder(true);
  if (!folder) {
    if (why) *why = QString::fromStdString(folder.Error());
    return {};
  }
  return QtPath(folder.Value());
}

// The lock files the objects of this process hold, by canonical path: a
// lock file naming this process's id that none of them holds was left by
// an earlier process that had the same id.
QMutex heldMutex;
QSet<QString>& HeldHere() {
  static QSet<QString> held;
  return held;
}

void MarkHeld(const QString& path, bool held) {
  const QMutexLocker lock(&heldMutex);
  if (held) {
    HeldHere().insert(CanonicalPath(path));
  } else {
    HeldHere().remove(CanonicalPath(path));
  }
}

bool IsHeldHere(const QString& path) {
  const QMutexLocker lock(&heldMutex);
  return HeldHere().contains(CanonicalPath(path));
}

void Release(std::unique_ptr<QLockFile>& lock) {
  if (lock && lock->isLocked()) MarkHeld(lock->fileName(), false);
  lock.reset();
}

// Why no file can be made at `path`'s place, in the system's own words (no
// space left on the device, permission denied): a file of the lock's size
// is made and written there, then removed.
QString WhyNoFile(const QString& path) {
  QFile probe(path + QStringLiteral(".%1.probe").arg(QCoreApplication::applicationPid()));
  if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return probe.errorString();
  const QByteArray bytes(256, '\n');
  const bool written = probe.write(bytes) == bytes.size() && probe.flush();
  const QString why =
      written ? QStringLiteral("the lock file could not be written") : probe.errorString();
  probe.close();
  probe.remove();
  return why;
}

// What the system says of a running process: its program's file name and
// when it started; empty and invalid where it does not say.
struct TProcessFacts {
  QString name;
  QDateTime started;
};

#ifdef Q_OS_WIN

TProcessFacts FactsOf(qint64 pid) {
  TProcessFacts facts;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return facts;
  wchar_t image[1024];
  DWORD size = DWORD(std::size(image));
  if (QueryFullProcessImageNameW(process, 0, image, &size)) {
    facts.name = QFileInfo(QString::fromWCharArray(image, int(size))).fileName();
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    // 100 ns steps since 1601-01-01.
    const quint64 steps = (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    constexpr quint64 kTo1970 = 116444736000000000ULL;
    if (steps > kTo1970) {
      facts.started = QDateTime::fromMSecsSinceEpoch(qint64((steps - kTo1970) / 10000), Qt::UTC);
    }
  }
  CloseHandle(process);
  return facts;
}

#else

// When the machine started, in seconds since 1970 (/proc/stat's btime).
qint64 BootTime() {
  QFile stat(QStringLiteral("/proc/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : stat.readAll().split('\n')) {
    if (line.startsWith("btime ")) return line.mid(6).trimmed().toLongLong();
  }
  return 0;
}

TProcessFacts FactsOf(qint64 pid) {
  TProcessFacts facts;
  char exe[4096];
  const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
  // Another user's process does not say; a program replaced on disk reads
  // "(deleted)" after its path.
  const ssize_t n = readlink(link.constData(), exe, sizeof exe - 1);
  if (n > 0) {
    QByteArray path(exe, n);
    if (path.endsWith(" (deleted)")) path.chop(10);
    facts.name = QFileInfo(QFile::decodeName(path)).fileName();
  }
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    // "PID (NAME) STATE ...": the start, in clock ticks after the boot, is
    // the 22nd field, the 20th after the name.
    const QByteArray line = stat.read(4096);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const qint64 boot = BootTime();
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (ok && boot > 0 && perSecond > 0) {
      facts.started =
          QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / perSecond, Qt::UTC);
    }
  }
  return facts;
}

#endif

// One program's name as a lock file and the system give it.
QString ProgramName(QString name) {
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
#ifdef Q_OS_WIN
  name = name.toLower();
#endif
  return name;
}

bool IsThisMachine(const QString& host) {
  if (host.isEmpty() || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0) {
    return true;
  }
#ifdef Q_OS_WIN
  return host.compare(qEnvironmentVariable("COMPUTERNAME"), Qt::CaseInsensitive) == 0;
#else
  return false;
#endif
}

// Why the lock at `path`, which `lock` could not take, was left by a
// process that has ended although a running process has its id; empty
// when it may be a live owner's. QLockFile itself takes over the lock of a
// process that is gone; a process id is used again, though (under Wine
// after its server ended, the next start gets the id of the client that
// was ended by force), and then the lock names this very process, or a
// process of another program, or one that started after the lock was
// written.
QString LeftOver(const QLockFile& lock, const QString& path) {
  qint64 pid = 0;
  QString host;
  QString app;
  if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0 || !IsThisMachine(host)) return {};
  if (pid == QCoreApplication::applicationPid()) {
    return IsHeldHere(path) ? QString() : QStringLiteral("it names this process");
  }
  const TProcessFacts process = FactsOf(pid);
  if (!process.name.isEmpty() && !app.isEmpty() && ProgramName(process.name) != ProgramName(app)) {
    return QStringLiteral("process %1 is %2, not %3").arg(pid).arg(process.name, app);
  }
  const QDateTime written = QFileInfo(path).lastModified();
  // A lock is written after its process starts; the margin is for the
  // clocks' steps.
  if (process.started.isValid() && written.isValid() && process.started > written.addSecs(2)) {
    return QStringLiteral("process %1 started after it was written").arg(pid);
  }
  return {};
}

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown";
constexpr qint64 kMaxRequest = 64;

#ifdef Q_OS_WIN
std::wstring EventName(const QString& name, const char* which) {
  return (name + '-' + QLatin1String(which)).toStdWString();
}
#endif

}  // namespace

#ifdef Q_OS_WIN
// A ring is the "ask" event set; the owner answers by setting "shown".
struct TSingleWindow::TDoorbell {
  HANDLE ask = nullptr;
  HANDLE shown = nullptr;
  QWinEventNotifier* notifier = nullptr;
  ~TDoorbell() {
    delete notifier;
    if (ask) CloseHandle(ask);
    if (shown) CloseHandle(shown);
  }
};
#else
// A ring is a connection that sends "show"; the owner answers "shown".
struct TSingleWindow::TDoorbell {
  QLocalServer server;
};
#endif

TSingleWindow::TSingleWindow(const QString& settingsPath)
    : FSettingsPath(settingsPath), FName(DoorbellName(settingsPath)) {}

TSingleWindow::~TSingleWindow() {
  FDoorbell.reset();
  Release(FBesideLock);
  Release(FPrivateLock);
}

QString TSingleWindow::DoorbellName(const QString& settingsPath) {
  const QString name = QStringLiteral("TavelinClient-") + HashOf(settingsPath);
#ifdef Q_OS_WIN
  return QStringLiteral("Local\\") + name;  // the user's own session
#else
  // The user's private folder, which only the user can enter; none without it.
  const QString folder = PrivateFolderPath();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(name + QStringLiteral(".sock"));
#endif
}

TSingleWindow::TTake TSingleWindow::TakeLock(const QString& path,
                                             std::unique_ptr<QLockFile>& lock) {
  if (lock && lock->isLocked()) return TTake::Taken;
  lock = std::make_unique<QLockFile>(path);
  // Held for the whole run: only a lock whose process is gone is stale.
  lock->setStaleLockTime(0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (lock->tryLock(0)) {
      MarkHeld(path, true);
      return TTake::Taken;
    }
    if (lock->error() != QLockFile::LockFailedError) {
      FWhyNoLock << QStringLiteral("no lock file %1: %2")
                        .arg(QDir::toNativeSeparators(path), WhyNoFile(path));
      lock.reset();
      return TTake::Failed;
    }
    const QString why = LeftOver(*lock, path);
    if (why.isEmpty()) break;
    qCInfo(lcTavelin).noquote() << "the lock" << QDir::toNativeSeparators(path)
                                << "was left by a client that has ended (" + why
                                << "): it is taken over";
    // Fails while a live process holds the file open.
    if (!lock->removeStaleLockFile()) break;
  }
  lock.reset();
  return TTake::Held;
}

TSingleWindow::TTake TSingleWindow::TakeLocks() {
  FWhyNoLock.clear();
  const TTake beside = TakeLock(FSettingsPath + QStringLiteral(".lock"), FBesideLock);
  if (beside == TTake::Held) return TTake::Held;
  // The second lock is the user's alone: another user cannot make it first,
  // and a start that could not make the first (a full disk, a read-only
  // folder) still meets the owner here.
  QString why;
  const QString folder = PrivateFolderPath(&why);
  TTake inPrivate = TTake::Failed;
  if (folder.isEmpty()) {
    FWhyNoLock << QStringLiteral("no private folder: ") + why;
  } else {
    const QString name = QStringLiteral("TavelinClient-%1.lock").arg(HashOf(FSettingsPath));
    inPrivate = TakeLock(QDir(folder).filePath(name), FPrivateLock);
  }
  if (inPrivate == TTake::Held) {
    Release(FBesideLock);
    return TTake::Held;
  }
  return beside == TTake::Taken || inPrivate == TTake::Taken ? TTake::Taken : TTake::Failed;
}

TSingleWindow::TClaim TSingleWindow::Claim(std::chrono::milliseconds patience) {
  const QDeadlineTimer deadline(patience);
  for (;;) {
    switch (TakeLocks()) {
      case TTake::Taken:
        if (!FWhyNoLock.isEmpty()) {
          qCInfo(lcTavelin).noquote() << FWhyNoLock.join(QStringLiteral("; "));
        }
        Listen();  // without a doorbell the window still opens; a second start then waits in vain
        return TClaim::First;
      case TTake::Failed:
        qCWarning(lcTavelin).noquote()
            << "this client runs without the guarantee of one window per settings file:"
            << FWhyNoLock.join(QStringLiteral("; "));
        return TClaim::Unguarded;
      case TTake::Held:
        break;
    }
    if (Ring(std::chrono::seconds(2))) {
      qCInfo(lcTavelin).noquote() << "the window of" << FSettingsPath
                                  << "is open already: it was asked to come to the front";
      return TClaim::Shown;
    }
    // Its owner is starting and not listening yet, or is busy.
    if (deadline.hasExpired()) break;
    QThread::msleep(100);
  }
  qCWarning(lcTavelin).noquote() << "the settings file" << FSettingsPath
                                 << "belongs to a client that does not answer";
  return TClaim::Unanswered;
}

void TSingleWindow::Serve(QWidget* window) {
  FWindow = window;
  if (FPending) {
    FPending = false;
    BringWindowToFront(window);
  }
}

void TSingleWindow::Rang() {
  ++FRings;
  qCInfo(lcTavelin) << "another start of this settings file: the window comes to the front";
  if (FWindow) {
    BringWindowToFront(FWindow);
  } else {
    FPending = true;
  }
}

#ifdef Q_OS_WIN

bool TSingleWindow::Listen() {
  auto bell = std::make_unique<TDoorbell>();
  bell->ask = CreateEventW(nullptr, FALSE, FALSE, EventName(FName, "ask").c_str());
  bell->shown = CreateEventW(nullptr, FALSE, FALSE, EventName(FName, "shown").c_str());
  if (!bell->ask || !bell->shown) {
    qCWarning(lcTavelin) << "no doorbell for other starts: CreateEvent failed," << GetLastError();
    return false;
  }
  bell->notifier = new QWinEventNotifier(bell->ask);
  QWinEventNotifier* notifier = bell->notifier;
  HANDLE shown = bell->shown;
  QObject::connect(notifier, &QWinEventNotifier::activated, this, [this, notifier, shown] {
    Rang();
    SetEvent(shown);
    // Waits for the next ring.
    notifier->setEnabled(false);
    notifier->setEnabled(true);
  });
  FDoorbell = std::move(bell);
  return true;
}

bool TSingleWindow::Ring(std::chrono::milliseconds wait) const {
  const HANDLE ask = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(FName, "ask").c_str());
  const HANDLE shown = OpenEventW(SYNCHRONIZE, FALSE, EventName(FName, "shown").c_str());
  bool answered = false;
  if (ask && shown) {
    // The owner may take the foreground: this start was the user's.
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(ask);
    answered = WaitForSingleObject(shown, DWORD(wait.count())) == WAIT_OBJECT_0;
  }
  if (ask) CloseHandle(ask);
  if (shown) CloseHandle(shown);
  return answered;
}

#else

bool TSingleWindow::Listen() {
  auto bell = std::make_unique<TDoorbell>();
  QLocalServer& server = bell->server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (FName.isEmpty()) {
    QString why;
    (void)PrivateFolderPath(&why);
    qCWarning(lcTavelin).noquote() << "no doorbell for other starts:" << why;
    return false;
  }
  // The lock is ours: a socket still there was left by a client that crashed.
  QLocalServer::removeServer(FName);
  if (!server.listen(FName)) {
    qCWarning(lcTavelin).noquote() << "no doorbell for other starts:" << server.errorString();
    return false;
  }
  QObject::connect(&server, &QLocalServer::newConnection, this, [this, &server] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
          if (socket->bytesAvailable() > kMaxRequest) socket->abort();
          return;
        }
        if (socket->readLine(kMaxRequest + 1).trimmed() == "show") {
          Rang();
          socket->write(kShown);
          socket->write("\n");
        }
        socket->disconnectFromServer();
      });
    }
  });
  FDoorbell = std::move(bell);
  return true;
}

bool TSingleWindow::Ring(std::chrono::milliseconds wait) const {
  // Only a socket of this user's, served by a process of this user's, hears
  // "show": an answer from another user's would end this start for nothing.
  if (FName.isEmpty() || !IsOwnSocket(QFile::encodeName(FName).toStdString())) return false;
  QLocalSocket socket;
  socket.connectToServer(FName);
  const int ms = int(wait.count());
  if (!socket.waitForConnected(ms)) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != geteuid()) {
    return false;
  }
  socket.write(kShow);
  if (!socket.waitForBytesWritten(ms)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(ms)) return false;
  }
  return socket.readLine(kMaxRequest).trimmed() == kShown;
}

#endif

void BringWindowToFront(QWidget* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
#ifdef Q_OS_WIN
  // The system's foreground window is what counts on a Windows desktop; the
  // start that asked allowed this process to take it.
  if (QGuiApplication::platformName() == QLatin1String("windows")) {
    const auto handle = reinterpret_cast<HWND>(window->winId());
    if (IsIconic(handle)) ShowWindow(handle, SW_RESTORE);
    SetForegroundWindow(handle);
  }
#endif
}
