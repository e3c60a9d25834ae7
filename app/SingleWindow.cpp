#include "app/SingleWindow.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include "support/Log.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <QWinEventNotifier>
#else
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

TSingleWindow::~TSingleWindow() = default;

QString TSingleWindow::DoorbellName(const QString& settingsPath) {
  const QString name = QStringLiteral("TavelinClient-") + HashOf(settingsPath);
#ifdef Q_OS_WIN
  return QStringLiteral("Local\\") + name;  // the user's own session
#else
  // The user's runtime folder, which only the user can enter.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(name + QStringLiteral(".sock"));
#endif
}

bool TSingleWindow::TakeLock() {
  if (!FLock) {
    FLock = std::make_unique<QLockFile>(FSettingsPath + QStringLiteral(".lock"));
    // Held for the whole run: only a lock whose process is gone is stale.
    FLock->setStaleLockTime(0);
  }
  if (FLock->tryLock(0)) return true;
  if (FLock->error() != QLockFile::PermissionError) return false;
  // The settings file's folder is read-only: the lock goes where it can.
  qCInfo(lcTavelin).noquote() << "the settings file's folder takes no lock file; using"
                              << QDir::tempPath();
  FLock = std::make_unique<QLockFile>(
      QDir::temp().filePath(QStringLiteral("TavelinClient-%1.lock").arg(HashOf(FSettingsPath))));
  FLock->setStaleLockTime(0);
  return FLock->tryLock(0);
}

TSingleWindow::TClaim TSingleWindow::Claim(std::chrono::milliseconds patience) {
  const QDeadlineTimer deadline(patience);
  for (;;) {
    if (TakeLock()) {
      Listen();  // without a doorbell the window still opens; a second start then waits in vain
      return TClaim::First;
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
  QLocalSocket socket;
  socket.connectToServer(FName);
  const int ms = int(wait.count());
  if (!socket.waitForConnected(ms)) return false;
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
