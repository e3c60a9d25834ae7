/*
 * Runs at most one wait for a server that does not answer. Both ways in lead to Start, which
 * checks the setup, opens a socket if packets are wanted, then starts the worker and the
 * countdown. Cancel, or the worker's result arriving in WakeEnded, ends the wait through Finish.
 * FThread doubles as the state: a wait runs exactly while it is set. FAnswered holds what to do
 * again and runs only after an answer.
 */
#include "app/WakeWait.h"

#include <QTimer>
#include <cmath>

#include "app/RequestSlot.h"
#include "app/ServerSettings.h"
#include "app/WakeOnLan.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "support/UiThread.h"
#include "wol/MacAddress.h"
#include "wol/WolSender.h"

namespace {

// How often the countdown looks at the clock: its number changes on time.
constexpr int kCountdownTickMs = 200;

bool ParsesAsMac(const std::string& text) {
  try {
    (void)StrToMACAddress(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TWakeWait::TWakeWait(TServerSettings& server, TStatusBar& status, TWakeTimes times)
    : FServer(server), FStatus(status), FTimes(times) {}

// Stops the worker without going through Finish, so waitingChanged is not called and the status
// bar is left alone while this object goes.
TWakeWait::~TWakeWait() {
  FThread.Terminate();
}

void TWakeWait::SetUp(TSetup setup) {
  FSetup = std::move(setup);
  // Armed reads FSetup, so the new setup has to be in place first.
  FServer.connectTimeout = Armed() ? FTimes.connect : std::chrono::milliseconds(0);
}

bool TWakeWait::Armed() const {
  return FSetup.enabled && ParsesAsMac(FSetup.macText);
}

bool TWakeWait::CanWait() const {
  return Armed() && !FServer.host.empty();
}

bool TWakeWait::Begin(std::function<void()> answered) {
  return Start(true, std::move(answered));
}

bool TWakeWait::BeginAfterPacket(std::function<void()> answered) {
  return Start(false, std::move(answered));
}

bool TWakeWait::Start(bool packets, std::function<void()> answered) {
  ASSERT_UI_THREAD();
  // A running wait ends here even if the checks below then refuse the new one.
  Cancel();
  if (!CanWait()) return false;
  std::unique_ptr<TWolSender> sender;
  if (packets) {
    TResult<std::unique_ptr<TWolSender>> opened = TWolSender::Open();
    if (!opened) {
      qCWarning(lcTavelin).noquote()
          << "no wait for the server:" << QString::fromStdString(opened.Error());
      return false;
    }
    sender = std::move(opened.Value());
  }
  // A typed port of "70000" is out of range, so WakeOnLanPort gives the server's port. Without
  // packets the count is 0 and `sender` stays null.
  TWakeTarget target{FSetup.macText,
                     FSetup.broadcast,
                     FServer.host,
                     WakeOnLanPort(FSetup.wolPort, FServer.port),
                     packets ? 3 : 0,
                     FServer.host,
                     static_cast<uint16_t>(FServer.port)};
  FDeadline = std::chrono::steady_clock::now() + FTimes.limit;
  FThread = StartThread<TWakeThread>(static_cast<IWakeHost&>(*this), std::move(sender),
                                     std::move(target), FTimes);
  if (!FThread) return false;
  qCInfo(lcTavelin) << "the server does not answer; waking it and waiting";
  FAnswered = std::move(answered);
  if (!FCountdown) {
    FCountdown = std::make_unique<QTimer>();
    FCountdown->setInterval(kCountdownTickMs);
    QObject::connect(FCountdown.get(), &QTimer::timeout, [this] { ShowCountdown(); });
  }
  FCountdown->start();
  ShowCountdown();
  if (waitingChanged) waitingChanged(true);
  return true;
}

void TWakeWait::Cancel() {
  if (!Waiting()) return;
  FAnswered = {};
  Finish();
}

void TWakeWait::WakeEnded(bool answered) {
  ASSERT_UI_THREAD();
  // Taken out before Finish and run last: it may begin another wait, which sets FThread and
  // FAnswered anew and must not be torn down here.
  std::function<void()> again = std::move(FAnswered);
  FAnswered = {};
  Finish();
  if (!answered) {
    qCWarning(lcTavelin) << "the server did not answer within"
                         << std::chrono::duration_cast<std::chrono::seconds>(FTimes.limit).count()
                         << "s";
    return;
  }
  if (again) again();
}

void TWakeWait::Finish() {
  // Read before FThread is emptied; by the time waitingChanged is called, Waiting() is already
  // false.
  const bool waited = Waiting();
  FThread.Terminate();
  FThread = {};
  if (waited && waitingChanged) waitingChanged(false);
  if (FCountdown) FCountdown->stop();
  // Text that something else has put there since is kept.
  if (FStatus.Text().startsWith(QString::fromUtf8(kStatusWaitingForServer))) FStatus.SetText({});
}

QString TWakeWait::CountdownText() const {
  const auto left = FDeadline - std::chrono::steady_clock::now();
  // Rounded up below: 2.3 s left shows as 3, while 0.4 s past the deadline gives 0, which is
  // raised to 1.
  const double seconds = std::chrono::duration<double>(left).count();
  // The last second shows as 1 until the wait's end takes the text away.
  const long shown = std::max(1L, static_cast<long>(std::ceil(seconds)));
  return QString::fromUtf8(kStatusWaitingForServer) + QStringLiteral("%1 s").arg(shown);
}

void TWakeWait::ShowCountdown() {
  if (!Waiting()) return;
  const QString text = CountdownText();
  if (FStatus.Text() != text) FStatus.SetText(text);
}
