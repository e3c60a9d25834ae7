// A long File list in the real window: from the server's reply to the rows
// on screen, and the longest pause of the UI thread on the way. The window
// (offscreen) shows the File page; each iteration goes to the Settings page,
// marks the File list for a new fetch and comes back, as after a change of
// server, so the old rows go and the new ones come as they do for a user.
//
// to_rows: from the moment the scripted server hands over its reply to the
// moment the list holds every row and has painted (manual time).
// ui_pause_ms: the longest gap between the ticks of a 1 ms timer on the UI
// thread from the page change to the rows on screen, less the 1 ms: the
// longest the window could not react to the user. first_ui_pause_ms: the
// same for the first list, asked for as the window is made and arriving
// once it is shown. The "WithState" variant has a state file of 10,000
// resume positions and watched marks beside the settings, for rows of the
// list shown, so the rows painted find marks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/MainFrm.h"
#include "bench/FileListBody.h"
#include "bench/PauseWatch.h"
#include "bench/PumpUntil.h"
#include "bench/StateFileWith.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 200,000-row list on a busy machine takes seconds.
constexpr std::chrono::seconds kListWait(30);

// The window on the File page against a scripted server whose File list has
// `rows` rows; with `stateEntries`, a state file of that many entries beside
// its settings, the list's rows first.
struct TSetup {
  QTemporaryDir dir;
  TScriptedServer server;
  std::string body;
  std::atomic<int64_t> repliedAt{0};  // nanoseconds of the steady clock
  std::unique_ptr<TMainForm> form;
  TPauseWatch firstWatch;
  double firstPause = -1;

  explicit TSetup(int rows, int stateEntries) : body(FileListBody(rows)) {
    server.SetRecording(false);
    server.SetHandler([this](const TScriptedServer::Request& request) {
      if (request.Target().rfind("/GetFileList", 0) != 0) return TScriptedServer::Action::Ok("");
      TScriptedServer::Action reply = TScriptedServer::Action::Ok(body);
      repliedAt = Clock::now().time_since_epoch().count();
      return reply;
    });
    const QString ini = dir.filePath("TavelinClient.ini");
    std::ofstream(ini.toStdString(), std::ios::binary)
        << "[System]\r\nHost=127.0.0.1\r\nPort=" << server.Port()
        << "\r\nVLCPath=" << StandInPlayerPath() << "\r\nActivePage=0\r\n";
    if (stateEntries > 0) {
      WriteStateFileWith(dir.path().toStdString(), "127.0.0.1:" + std::to_string(server.Port()),
                         body, stateEntries);
    }
    TMainFormOptions options;
    options.settingsPath = ini;
    options.credentialService = "TavelinClientBench";
    form = std::make_unique<TMainForm>(std::move(options));
    form->show();
    firstWatch.Start();
  }
  [[nodiscard]] bool Shown(int rows) const {
    return !form->Session().requests.Busy() && form->Controls()->ListBox1->Count() == rows;
  }
};

void FileListInTheWindow(benchmark::State& state, int stateEntries) {
  const int rows = int(state.range(0));
  TSetup s(rows, stateEntries);
  Ui::TMainForm& c = *s.form->Controls();
  if (!PumpUntil([&] { return s.Shown(rows); }, kListWait)) {
    state.SkipWithError("the first list did not come");
    return;
  }
  c.ListBox1->viewport()->repaint();
  s.firstPause = s.firstWatch.Stop();
  // The state file is read once the rows are first painted; the lists
  // timed below come once it is in, as a user's next list would.
  if (!PumpUntil([&] { return s.form->Session().resume.Ready(); }, kListWait)) {
    state.SkipWithError("the state file was not read");
    return;
  }
  TPauseWatch watch;
  const double firstPause = s.firstPause;
  double longestPause = 0;
  for (auto _ : state) {
    c.PageControl1->setCurrentIndex(kPageSettings);
    PumpUntil([&] { return !s.form->Session().requests.Busy(); });
    s.form->Session().browsing.MarkForReload(kReloadFileList);
    s.repliedAt = 0;
    watch.Start();
    c.PageControl1->setCurrentIndex(kPageFile);
    const bool shown = PumpUntil([&] { return s.Shown(rows); }, kListWait);
    c.ListBox1->viewport()->repaint();
    const int64_t now = Clock::now().time_since_epoch().count();
    longestPause = std::max(longestPause, watch.Stop());
    if (!shown || s.repliedAt == 0) {
      state.SkipWithError("the list did not come");
      return;
    }
    state.SetIterationTime(double(now - s.repliedAt) / 1e9);
  }
  state.counters["rows"] = c.ListBox1->Count();
  state.counters["ui_pause_ms"] = longestPause;
  state.counters["first_ui_pause_ms"] = firstPause;
}

void BM_FileListInTheWindow(benchmark::State& state) {
  FileListInTheWindow(state, 0);
}
BENCHMARK(BM_FileListInTheWindow)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with a state file of 10,000 entries, for rows of the list shown.
void BM_FileListInTheWindowWithState(benchmark::State& state) {
  FileListInTheWindow(state, 10000);
}
BENCHMARK(BM_FileListInTheWindowWithState)
    ->Arg(20000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  UiQueue::Install();
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
