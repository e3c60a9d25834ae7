// The whole pick-to-play path on loopback: from the click on a recording to
// the player's process running. The window, the built sample server (as a
// child process, streams announced at once: --ready-after 0) and the stand-in
// player are all real; between them lie the length request (ffprobe on the
// server), the start request, the poll interval, the stream URL request and
// the player's start. Beside it, the poll interval alone (20 waits of 50 ms),
// so that the difference is what the path costs beyond that fixed wait.
//
// Runs on the offscreen platform; needs ffmpeg and ffprobe.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "app/MainFrm.h"
#include "bench/PumpUntil.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/SampleServerProcess.h"
#include "tests/fixtures/StandInLog.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window on the File page against a sample server over one recording.
struct TSetup {
  QTemporaryDir dir;
  std::unique_ptr<TSampleServerProcess> server;
  TStandInLog log;
  std::unique_ptr<TMainForm> form;
  std::string error;

  TSetup() {
    const std::filesystem::path media = dir.filePath("media").toStdString();
    std::filesystem::create_directories(media);
    if (!MakeClip(media / "clip.ts", 20, "-c:v libx264 -preset ultrafast -c:a aac -f mpegts")) {
      error = "ffmpeg could not make a clip";
      return;
    }
    server = std::make_unique<TSampleServerProcess>(
        std::vector<std::string>{"--root", media.string(), "--ready-after", "0"});
    const QString ini = dir.filePath("TavelinClient.ini");
    std::ofstream(ini.toStdString(), std::ios::binary)
        << "[System]\r\nHost=127.0.0.1\r\nPort=" << server->Port()
        << "\r\nVLCPort=" << FreeLoopbackPort() << "\r\nVLCPath=" << StandInPlayerPath()
        << "\r\nActivePage=0\r\n";
    TMainFormOptions options;
    options.settingsPath = ini;
    options.credentialService = "TavelinClientBench";
    options.showError = [this](const QString& text) { error = text.toStdString(); };
    form = std::make_unique<TMainForm>(std::move(options));
    if (!PumpUntil([&] {
          return !form->Session().requests.Busy() && form->Controls()->ListBox1->Count() > 0;
        })) {
      error = "the file list did not come";
    }
  }
};

std::unique_ptr<TSetup> gSetup;

TSetup& Setup() {
  if (!gSetup) gSetup = std::make_unique<TSetup>();
  return *gSetup;
}

double gPickMs = 0;
double gPollMs = 0;
double gChannelMs = 0;

// Picks row 0 of the list on `page` again and again; times from the click to
// the player's process running (its first record in the log).
double MeasurePicks(benchmark::State& state, int page) {
  TSetup& s = Setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return 0;
  }
  Ui::TMainForm& c = *s.form->Controls();
  TListBox* list = page == 0 ? c.ListBox1 : c.ListBox2;
  c.PageControl1->setCurrentIndex(page);
  PumpUntil([&] { return !s.form->Session().requests.Busy() && list->Count() > 0; });
  double total = 0;
  for (auto _ : state) {
    const size_t before = s.log.Runs().size();
    const auto start = Clock::now();
    list->SetItemIndex(0);
    if (page == 0) {
      s.form->ListBox1Click();
    } else {
      s.form->ListBox2Click(list);
    }
    const bool started = PumpUntil([&] { return s.log.Runs().size() > before; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!started) {
      state.SkipWithError("no player started");
      return 0;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    // Outside the measure: the window settles and the player listens.
    state.PauseTiming();
    PumpUntil([&] { return !s.form->Session().requests.Busy() && s.log.Runs().back().readyPort; });
    state.ResumeTiming();
  }
  return 1000 * total / double(state.iterations());
}

// A recording: its length asked first (ffprobe on the server), then the start.
void BM_FilePickToPlayerRunning(benchmark::State& state) {
  gPickMs = MeasurePicks(state, 0);
}
BENCHMARK(BM_FilePickToPlayerRunning)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A channel: the start alone.
void BM_ChannelPickToPlayerRunning(benchmark::State& state) {
  gChannelMs = MeasurePicks(state, 1);
}
BENCHMARK(BM_ChannelPickToPlayerRunning)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The fixed wait before the stream URL is asked: the worker's 20 waits of 50 ms.
void BM_PollIntervalAlone(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  gPollMs = 1000 * total / double(state.iterations());
}
BENCHMARK(BM_PollIntervalAlone)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavelinClient");
  UiQueue::Install();
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (gPickMs > 0 && gChannelMs > 0 && gPollMs > 0) {
    std::printf(
        "pick to player running, beyond the %.0f ms poll interval: file %.0f ms, channel %.0f ms\n",
        gPollMs, gPickMs - gPollMs, gChannelMs - gPollMs);
  }
  // The window and its player end before the application.
  gSetup.reset();
  benchmark::Shutdown();
  return 0;
}
