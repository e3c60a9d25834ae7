// What playing costs the client, with the stand-in player as the player.
//
// Start: from the moment the scripted server hands out the stream URL to the
// moment the player process runs (its first log record is written), through
// the real window: the worker's completion on the UI thread, the player
// thread, the process start. In turn with it, the same stand-in started
// directly with TPlayerProcess: the floor, so the ratio of the medians shows
// what the client adds.
// Both moments are taken off the UI thread (the server's thread and a
// watcher on the log), so how the benchmark waits does not count.
//
// Idle: the CPU time this process uses over 10 s of the window's event loop
// while a recording plays (the player running, Timer2 moving the bar).
//
// Runs on the offscreen platform inside the test command's isolated session
// (it needs the credential store): ./run bench, or by hand
//   isolated build-bench/bench/PlayerStartBench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/MainFrm.h"
#include "player/PlayerCommand.h"
#include "player/PlayerProcess.h"
#include "player/RemoteControl.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Action = TScriptedServer::Action;

// Starts measured each way. Each pick of the client takes about a second,
// for its worker polls the stream URL a second after the start request.
constexpr int kStarts = 30;

int64_t Now() {
  return Clock::now().time_since_epoch().count();
}

// Runs the event loop until `done` holds or `limit` passes.
template <typename Condition>
bool RunUntil(Condition done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Notes when the log file first grows past a size set beforehand: a new
// player's first record. Watches with inotify on a thread of its own.
class TLogWatcher {
 public:
  explicit TLogWatcher(std::string path) : path_(std::move(path)) {
    std::ofstream(path_, std::ios::app).flush();
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(inotify_, path_.c_str(), IN_MODIFY);
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~TLogWatcher() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    close(inotify_);
  }
  TLogWatcher(const TLogWatcher&) = delete;
  TLogWatcher& operator=(const TLogWatcher&) = delete;

  // From now on, the first growth past the current size is noted.
  void Arm() {
    grewAt_ = 0;
    threshold_ = Size();
  }
  // When it grew, or 0 while it has not.
  [[nodiscard]] int64_t GrewAt() const { return grewAt_; }

 private:
  [[nodiscard]] int64_t Size() const {
    struct stat s {};
    return stat(path_.c_str(), &s) == 0 ? int64_t(s.st_size) : 0;
  }
  void Run() {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      alignas(inotify_event) char events[4096];
      while (read(inotify_, events, sizeof events) > 0) {
      }
      const int64_t at = Now();
      if (grewAt_ == 0 && Size() > threshold_) grewAt_ = at;
    }
  }

  std::string path_;
  int inotify_ = -1;
  int stop_ = -1;
  std::atomic<int64_t> threshold_{0};
  std::atomic<int64_t> grewAt_{0};
  std::thread thread_;
};

// The stand-in's log, its watcher and a scripted server that answers a
// channel pick and a file pick, noting when it hands out the stream URL.
struct TStage {
  TStandInLog log;
  TLogWatcher watcher{log.Path().string()};
  TScriptedServer server;
  int32_t rcPort = FreeLoopbackPort();
  std::atomic<int64_t> urlSentAt{0};
  QTemporaryDir dir;

  TStage() {
    server.SetRecording(false);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/stream.ts";
    const std::map<std::string, Action> replies = {
        {"/GetFileList?dir=-1", Action::Ok("rec1.ts")},
        {"/GetChannelList?space=0", Action::Ok("NHK\fETV")},
        {"/GetFileLength?file=0", Action::Ok("3600")},
        {"/GetStreamURL", Action::Ok(url)},
    };
    server.SetHandler([this, replies](const TScriptedServer::Request& r) {
      const auto it = replies.find(r.Target());
      if (it == replies.end()) return Action::Ok("OK");
      if (r.Target() == "/GetStreamURL") urlSentAt = Now();
      return it->second;
    });
  }

  std::unique_ptr<TMainForm> Window(int page) {
    const QString settings = dir.filePath("TavelinClient.ini");
    std::ofstream(settings.toStdString(), std::ios::binary)
        << "[System]\r\nHost=127.0.0.1\r\nPort=" << server.Port() << "\r\nVLCPort=" << rcPort
        << "\r\nVLCPath=" << StandInPlayerPath() << "\r\nActivePage=" << page << "\r\n";
    TMainFormOptions options;
    options.settingsPath = settings;
    options.credentialService = "TavelinClientBench";
    options.showError = [](const QString& text) {
      std::fprintf(stderr, "error shown: %s\n", text.toLocal8Bit().constData());
    };
    auto form = std::make_unique<TMainForm>(std::move(options));
    RunUntil([&] { return !form->Session().requests.Busy(); });
    return form;
  }

  // The last player in the log, once it listens (or has ended).
  std::optional<TStandInRun> LastPlayer() {
    std::optional<TStandInRun> last;
    RunUntil([&] {
      const auto runs = log.Runs();
      if (runs.empty()) return false;
      last = runs.back();
      return last->readyPort.has_value() || last->exit.has_value();
    });
    return last;
  }
};

// One start through the window: the pick, then the time from the stream URL
// leaving the server to the player's first record, in seconds. The player is
// stopped again before it returns, so each start is alone.
std::optional<double> ClientStart(TStage& stage, TMainForm& form) {
  TListBox* list = form.Controls()->ListBox2;
  stage.watcher.Arm();
  stage.urlSentAt = 0;
  list->SetItemIndex(1);
  form.ListBox2Click(list);
  if (!RunUntil([&] { return stage.watcher.GrewAt() != 0; })) return std::nullopt;
  const double seconds = double(stage.watcher.GrewAt() - stage.urlSentAt) * 1e-9;
  const auto player = stage.LastPlayer();
  RunUntil([&] { return !form.Session().requests.Busy(); });
  form.Session().playback.StopPlayer();
  if (!player || !stage.log.WaitExit(player->pid)) return std::nullopt;
  return seconds;
}

// The same stand-in with the same arguments started directly: from the call
// to its first record, in seconds.
std::optional<double> DirectStart(TStage& stage, const std::vector<std::string>& args) {
  stage.watcher.Arm();
  const int64_t start = Now();
  TResult<TPlayerProcess> player = TPlayerProcess::Start(StandInPlayerPath(), args);
  if (!player) return std::nullopt;
  if (!RunUntil([&] { return stage.watcher.GrewAt() != 0; })) return std::nullopt;
  const double seconds = double(stage.watcher.GrewAt() - start) * 1e-9;
  (void)stage.log.WaitReady(player->Id());
  (void)SendRemoteLine(stage.rcPort, PlayerEndLine());
  player->Wait();
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Both ways in turn, so a busy machine weighs on both alike. The time shown
// is the client's; the counters give both medians and their ratio.
void StreamUrlToPlayer(benchmark::State& state) {
  TStage stage;
  auto form = stage.Window(1);
  const std::vector<std::string> args = PlayerArguments(
      "http://127.0.0.1:" + std::to_string(stage.server.Port()) + "/stream.ts", stage.rcPort);
  std::vector<double> client;
  std::vector<double> direct;
  for (auto _ : state) {
    const std::optional<double> viaClient = ClientStart(stage, *form);
    const std::optional<double> alone = DirectStart(stage, args);
    if (!viaClient || !alone) {
      state.SkipWithError("a player did not start or did not end");
      return;
    }
    state.SetIterationTime(*viaClient);
    client.push_back(*viaClient);
    direct.push_back(*alone);
  }
  state.counters["client_median_us"] = Median(client) * 1e6;
  state.counters["direct_median_us"] = Median(direct) * 1e6;
  state.counters["median_ratio"] = Median(client) / Median(direct);
}
BENCHMARK(StreamUrlToPlayer)
    ->Name("Start/StreamUrlToPlayer")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kStarts);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void ClientCpuWhilePlaying(benchmark::State& state) {
  TStage stage;
  auto form = stage.Window(0);
  form->show();
  TListBox* list = form->Controls()->ListBox1;
  list->SetItemIndex(0);
  form->ListBox1Click();
  const auto player = stage.LastPlayer();
  RunUntil([&] { return !form->Session().requests.Busy(); });
  auto* timer2 = form->findChild<QTimer*>("Timer2");
  if (!player || !player->readyPort || !timer2 || !timer2->isActive() ||
      form->Controls()->TrackBar1->maximum() != 3600) {
    state.SkipWithError("the recording did not start playing");
    return;
  }
  const int positionBefore = form->Controls()->TrackBar1->value();
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    cpu = CpuSeconds() - cpuBefore;
    wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  }
  state.counters["cpu_ms"] = cpu * 1e3;
  state.counters["percent_of_a_core"] = 100.0 * cpu / wall;
  state.counters["bar_moved_s"] = form->Controls()->TrackBar1->value() - positionBefore;
  form->Session().playback.StopPlayer();
  (void)stage.log.WaitExit(player->pid);
}
BENCHMARK(ClientCpuWhilePlaying)
    ->Name("Idle/ClientCpuOver10sWhilePlaying")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClientBench");
  UiQueue::Install();
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
