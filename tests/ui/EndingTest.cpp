// How the built client ends when nobody is there to answer it, and what it
// leaves behind when it is killed: the client as a process of its own; to
// play, on Qt's VNC platform, whose keys the test sends as a VNC viewer would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/ProcessControl.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono;
using Action = TScriptedServer::Action;

// Keys for a window on Qt's VNC platform: the protocol's handshake with no
// password (RFB 3.3), then key events. Blocking, on the test's thread.
class TVncKeys {
 public:
  static constexpr uint32_t kControl = 0xFFE3;
  static constexpr uint32_t kDown = 0xFF54;

  // Connects to the display on `port` of 127.0.0.1; false when it does not
  // listen (yet) or the handshake fails.
  bool Connect(uint16_t port) {
    std::error_code error;
    socket_.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error) {
      socket_.close(error);
      return false;
    }
    std::array<char, 12> version{};
    std::array<unsigned char, 4> security{};
    std::array<unsigned char, 24> init{};
    asio::read(socket_, asio::buffer(version), error);
    if (!error) asio::write(socket_, asio::buffer(std::string("RFB 003.003\n")), error);
    if (!error) asio::read(socket_, asio::buffer(security), error);
    if (!error && security[3] != 1) return false;  // 1: no password
    const unsigned char shared = 1;
    if (!error) asio::write(socket_, asio::buffer(&shared, 1), error);
    if (!error) asio::read(socket_, asio::buffer(init), error);
    if (error) return false;
    std::string name(
        size_t(init[20]) << 24 | size_t(init[21]) << 16 | size_t(init[22]) << 8 | size_t(init[23]),
        '\0');
    asio::read(socket_, asio::buffer(name), error);
    return !error;
  }
  // Presses `key` with Control held.
  void ControlKey(uint32_t key) {
    Key(kControl, true);
    Key(key, true);
    Key(key, false);
    Key(kControl, false);
  }

 private:
  void Key(uint32_t keysym, bool down) {
    const std::array<unsigned char, 8> event{4,
                                             static_cast<unsigned char>(down),
                                             0,
                                             0,
                                             static_cast<unsigned char>(keysym >> 24),
                                             static_cast<unsigned char>(keysym >> 16),
                                             static_cast<unsigned char>(keysym >> 8),
                                             static_cast<unsigned char>(keysym)};
    std::error_code error;
    asio::write(socket_, asio::buffer(event), error);
  }

  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
};

// The built client, copied into a folder of its own beside its settings
// file, shown on a VNC display of its own.
class TClient {
 public:
  explicit TClient(const QString& folder) : folder_(folder), display_(FreeLoopbackPort()) {
    EXPECT_TRUE(QFile::copy(TAVELIN_CLIENT_PATH, Program()));
  }
  ~TClient() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  [[nodiscard]] QString Program() const { return folder_ + "/TavelinClient"; }
  [[nodiscard]] QString SettingsPath() const { return folder_ + "/TavelinClient.ini"; }
  [[nodiscard]] uint16_t Display() const { return display_; }

  // Starts it, on its VNC display when `vnc` is set (else on the platform
  // the tests run on), through `wrapper` (a program and its arguments before
  // the client's path) when given: one that ends by exec, so the process is
  // the client.
  void Start(bool vnc, const QStringList& wrapper = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (vnc) env.insert("QT_QPA_PLATFORM", QStringLiteral("vnc:port=%1").arg(display_));
    process_.setProcessEnvironment(env);
    if (wrapper.isEmpty()) {
      process_.start(Program(), {});
    } else {
      process_.start(wrapper.first(), wrapper.mid(1) << Program());
    }
    EXPECT_TRUE(process_.waitForStarted(10000)) << process_.errorString().toStdString();
  }
  [[nodiscard]] bool Running() const { return process_.state() != QProcess::NotRunning; }
  [[nodiscard]] qint64 Pid() const { return process_.processId(); }
  void Signal(int signal) const { ::kill(pid_t(Pid()), signal); }
  // What it has written to its standard error, its log.
  [[nodiscard]] QByteArray Log() {
    log_ += process_.readAllStandardError();
    return log_;
  }
  QProcess process_;

 private:
  QString folder_;
  uint16_t display_;
  QByteArray log_;
};

// Whether process `pid` has ended: it is gone, or a zombie nobody has reaped
// yet (an orphan's new parent may take its time).
bool Gone(int64_t pid) {
  if (!ProcessAlive(pid)) return true;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && line.mid(close + 2, 1) == "Z";
}

class EndingProcessTest : public ::testing::Test {
 protected:
  [[nodiscard]] QString Folder() const { return dir_.path(); }

  QTemporaryDir dir_;
};

// --- One signal ends the client that cannot save its settings --------------

struct SignalCase {
  const char* name;
  int signal;
  // The settings cannot be read at start-up (a box says so while the signal
  // comes); otherwise they cannot be saved at the end.
  bool unreadable;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class EndingSignalTest : public EndingProcessTest,
                         public ::testing::WithParamInterface<SignalCase> {};

// Nobody is there to click a message box: the failure goes to the log and
// the client ends, with 0, at the one signal.
TEST_P(EndingSignalTest, OneSignalEndsTheClientWithTheFailureInItsLog) {
  const SignalCase& c = GetParam();
  TScriptedServer server;
  server.AnswerByTarget({{"/GetChannelList?space=0", Action::Ok("NHK\fETV")}});
  TClient client(Folder());
  QStringList wrapper;
  if (c.unreadable) {
    // A folder where the file should be opens, and then fails to read.
    ASSERT_TRUE(QDir().mkpath(client.SettingsPath()));
  } else {
    WriteBytes(client.SettingsPath(),
               "[System]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
                   "\r\nVLCPath=/bin/true\r\nActivePage=1\r\n");
    // The client's folder is read-only for the client alone: a bind mount in a
    // mount namespace of its own, made before the client is run there.
    if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
    wrapper = {"unshare",
               "--mount",
               "--",
               "sh",
               "-c",
               "mount --bind \"$1\" \"$1\" && "
               "mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
               "sh",
               Folder()};
  }
  client.Start(false, wrapper);
  // Ready once its signals are watched: they are before the window asks for
  // its first list, or says that its settings could not be read.
  const bool ready = WaitUntil(
      [&] {
        if (!client.Running()) return true;
        return c.unreadable ? client.Log().contains("TavelinClient.ini")
                            : server.Count("/GetChannelList?space=0") > 0;
      },
      seconds(20));
  ASSERT_TRUE(ready && client.Running()) << client.Log().toStdString();
  if (!c.unreadable) {
    // The window shows the list it asked for: it is up and idle.
    Pump(milliseconds(500));
  }

  client.Signal(c.signal);
  EXPECT_TRUE(WaitUntil([&] { return !client.Running(); }, seconds(10)))
      << "still running after the signal: " << client.Log().toStdString();
  ASSERT_FALSE(client.Running());
  EXPECT_EQ(client.process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.process_.exitCode(), 0);
  const QByteArray log = client.Log();
  EXPECT_TRUE(log.contains("ending on signal")) << log.toStdString();
  EXPECT_TRUE(log.contains(c.unreadable ? "Cannot read" : "Cannot write")) << log.toStdString();
}

const SignalCase kSignals[] = {
    {"TermWhenTheSettingsCannotBeSaved", SIGTERM, false},
    {"HangUpWhenTheSettingsCannotBeSaved", SIGHUP, false},
    {"TermWhileTheStartSaysTheSettingsCannotBeRead", SIGTERM, true},
};
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The player ends with the client ---------------------------------------

// The client plays a channel in the stand-in player (Ctrl+Down, the next
// channel) and is then killed: the player ends too.
TEST_F(EndingProcessTest, KilledClientsPlayerEnds) {
  TStandInLog players;
  TScriptedServer server;
  const std::string streamUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/s.ts";
  server.AnswerByTarget({{"/GetChannelList?space=0", Action::Ok("NHK\fETV\fNTV")},
                         {"/PlayTV?channel=0&quality=0", Action::Ok("OK")},
                         {"/PlayTV?channel=1&quality=0", Action::Ok("OK")},
                         {"/PlayTV?channel=2&quality=0", Action::Ok("OK")},
                         {"/GetStreamURL", Action::Ok(streamUrl)}});
  TClient client(Folder());
  WriteBytes(client.SettingsPath(),
             "[System]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
                 "\r\nVLCPort=" + std::to_string(FreeLoopbackPort()) +
                 "\r\nVLCPath=" + StandInPlayerPath() + "\r\nActivePage=1\r\n");
  client.Start(true);
  ASSERT_TRUE(
      WaitUntil([&] { return !client.Running() || server.Count("/GetChannelList?space=0") > 0; },
                seconds(20)))
      << client.Log().toStdString();
  if (!client.Running() && client.Log().contains("platform plugin")) {
    GTEST_SKIP() << "no VNC platform: " << client.Log().toStdString();
  }
  ASSERT_TRUE(client.Running()) << client.Log().toStdString();
  TVncKeys keys;
  ASSERT_TRUE(WaitUntil([&] { return keys.Connect(client.Display()); }, seconds(10)))
      << "no VNC display: " << client.Log().toStdString();
  // Pressed again until a channel is asked for: the list may not be in at
  // the first press.
  const auto asked = [&] {
    for (const auto& request : server.Requests()) {
      if (request.Target().rfind("/PlayTV", 0) == 0) return true;
    }
    return false;
  };
  for (int press = 0; press < 10 && !asked(); ++press) {
    keys.ControlKey(TVncKeys::kDown);
    (void)WaitUntil(asked, seconds(1));
  }
  ASSERT_TRUE(asked()) << "no channel asked for: " << client.Log().toStdString();
  std::optional<TStandInRun> player;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const TStandInRun& run : players.Runs()) {
          if (run.Listening() && !run.exit) player = run;
        }
        return player.has_value();
      },
      seconds(20)))
      << "no player started: " << client.Log().toStdString();
  ASSERT_TRUE(ProcessAlive(player->pid));

  KillProcess(client.Pid());
  ASSERT_TRUE(client.process_.waitForFinished(10000));
  EXPECT_TRUE(WaitUntil([&] { return Gone(player->pid); }, seconds(5)))
      << "the player " << player->pid << " runs on";
  if (!Gone(player->pid)) KillProcess(player->pid);
}

}  // namespace
