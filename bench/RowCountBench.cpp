// Lists of sixteen million rows in the real window: a scripted server answers
// every list asked for with 16,000,000 form feeds (empty rows, under the
// 16 MiB body limit). The window (offscreen) changes to each page in turn and
// waits until its list is in.
//
// Time: from the first page change to the last list in (manual time).
// ui_pause_ms: the longest gap between the ticks of a 1 ms timer on the UI
// thread meanwhile, less the 1 ms: the longest the window could not react.
// peak_growth_MiB: how far the peak resident size (VmHWM, started over
// through /proc/self/clear_refs before the first change) rose above the
// resident size before it. rows: the rows the last list took.
//
// One case per process, or the memory of one case's lists stays for the
// next: ./RowCountBench --benchmark_filter=BM_RowCount/list:0 (0 File, 1 地デジ,
// 2 the qualities, 3 all four list pages in turn)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainFrm.h"
#include "bench/PauseWatch.h"
#include "bench/ProcStats.h"
#include "bench/PumpUntil.h"
#include "rows/RowMeasuring.h"
#include "support/Thread.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kListWait(600);

const std::string kTargets[] = {"/GetFileList?dir=-1", "/GetChannelList?space=0",
                                "/GetChannelList?space=1", "/GetChannelList?space=2", ""};
constexpr int kSettingsPage = 4;

// The rows `page` shows: a list's, or the quality box's on the settings page.
int RowsOf(const TMainForm& form, int page) {
  Ui::TMainForm& c = *form.Controls();
  if (page == kSettingsPage) return c.ComboBox1->count();
  TListBox* lists[] = {c.ListBox1, c.ListBox2, c.ListBox3, c.ListBox4};
  return lists[page]->Count();
}

// The window opened on `startPage`; the server answers the lists of `pages`
// with sixteen million rows, every other request with an empty reply.
struct TSetup {
  QTemporaryDir dir;
  TScriptedServer server;
  std::string body = std::string(16'000'000, '\f');
  std::set<std::string> big;
  std::unique_ptr<TMainForm> form;

  TSetup(const std::vector<int>& pages, int startPage) {
    for (int page : pages) big.insert(page == kSettingsPage ? "/GetQualityList" : kTargets[page]);
    server.SetRecording(false);
    server.SetHandler([this](const TScriptedServer::Request& request) {
      return TScriptedServer::Action::Ok(big.count(request.Target()) ? body : std::string());
    });
    const QString ini = dir.filePath("TavelinClient.ini");
    std::ofstream(ini.toStdString(), std::ios::binary)
        << "[System]\r\nHost=127.0.0.1\r\nPort=" << server.Port()
        << "\r\nVLCPath=" << StandInPlayerPath() << "\r\nActivePage=" << startPage << "\r\n";
    TMainFormOptions options;
    options.settingsPath = ini;
    options.credentialService = "TavelinClientBench";
    form = std::make_unique<TMainForm>(std::move(options));
    form->show();
  }
  [[nodiscard]] bool Idle() const { return !form->Session().requests.Busy(); }
};

void RowCount(benchmark::State& state, const std::vector<int>& pages, int startPage) {
  TSetup s(pages, startPage);
  if (!PumpUntil([&] { return s.Idle(); }, kListWait)) {
    state.SkipWithError("the first page did not settle");
    return;
  }
  TPauseWatch watch;
  for (auto _ : state) {
    const bool reset = [] {
      std::ofstream refs("/proc/self/clear_refs");
      return bool(refs << "5" << std::flush);
    }();
    const long before = StatusKiB(getpid(), reset ? "VmHWM" : "VmRSS");
    const auto start = Clock::now();
    watch.Start();
    for (int page : pages) {
      s.form->Controls()->PageControl1->setCurrentIndex(page);
      if (!PumpUntil([&] { return s.Idle() && RowsOf(*s.form, page) > 0; }, kListWait)) {
        state.SkipWithError("a list did not come");
        return;
      }
    }
    state.counters["ui_pause_ms"] = watch.Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["peak_growth_MiB"] = double(StatusKiB(getpid(), "VmHWM") - before) / 1024;
    state.counters["rows"] = RowsOf(*s.form, pages.back());
  }
}

void BM_RowCount(benchmark::State& state) {
  switch (state.range(0)) {
    case 0:
      state.SetLabel("File");
      return RowCount(state, {0}, 3);
    case 1:
      state.SetLabel("channels");
      return RowCount(state, {1}, 3);
    case 2:
      state.SetLabel("qualities");
      return RowCount(state, {kSettingsPage}, 3);
    default:
      state.SetLabel("all four lists");
      return RowCount(state, {0, 1, 2, 3}, kSettingsPage);
  }
}
BENCHMARK(BM_RowCount)
    ->ArgName("list")
    ->DenseRange(0, 3)
    ->Iterations(1)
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
