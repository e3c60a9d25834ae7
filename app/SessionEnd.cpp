#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <atomic>

#include "support/Log.h"

namespace {
std::atomic<bool> endingWithoutTheUser{false};

// Ends the event loop, and every loop of a message box open meanwhile.
void EndWithoutTheUser() {
  endingWithoutTheUser = true;
  QCoreApplication::exit(0);
}
}  // namespace

bool EndingWithoutTheUser() {
  return endingWithoutTheUser;
}

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signal) {
  // Only what is safe in a signal handler: one write to a socket.
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &number, 1);
}

void WatchEndSignals() {
  if (signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    qCWarning(lcTavelin) << "end signals cannot be watched: no socket pair";
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    unsigned char number = 0;
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &number, 1);
    qCInfo(lcTavelin) << "ending on signal" << number;
    // exit, not quit: quit would first close the window, which asks the
    // server to stop streaming.
    EndWithoutTheUser();
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace
#endif

void EndProgramOnSessionEnd() {
#ifdef Q_OS_UNIX
  WatchEndSignals();
#endif
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The session manager asks once, before it ends the session: the program
    // ends here so that the settings of this run are saved.
    QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager&) {
      qCInfo(lcTavelin) << "ending with the desktop session";
      EndWithoutTheUser();
    });
  }
}
