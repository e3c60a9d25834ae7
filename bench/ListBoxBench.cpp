// Showing a 20,000-row and a 200,000-row reply in a list box, the whole way from the reply's
// body to rows on screen, as a listing worker and its completion do it: the
// worker splits the body and decodes and measures every row (on its own
// thread and, for a long list, on helper threads), then the UI thread puts
// the measured rows in and the list lays itself out and paints. Beside it, a
// plain QListWidget with fixed-height rows filled with the same decoded texts
// on one thread: the floor for showing that many rows, so the ratio shows
// what measuring every row's wrapped height costs. Times are wall times.
//
// BM_TListBoxFill also reports ui_ms, the part of each fill that keeps the
// UI thread busy (putting the rows in, layout and paint): the pause a user
// could see. BM_TListBoxFillOnUiThread measures the rows on the UI thread
// instead, as the list does when rows arrive unmeasured.
//
// Runs on the offscreen platform. Peak memory: run one benchmark at a time
// (--benchmark_filter) and read the maxrss counter.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/UiFont.h"
#include "bench/FileListBody.h"
#include "protocol/ListText.h"
#include "rows/RowMeasuring.h"
#include "support/Cp932.h"
#include "widgets/ListBox.h"

namespace {

constexpr int kWidth = 292;  // the File page's list in the 300-pixel window
constexpr int kHeight = 260;

// The reply of `rows` rows, made once per size.
const std::string& Body(int64_t rows) {
  static std::map<int64_t, std::string> bodies;
  auto [at, added] = bodies.try_emplace(rows);
  if (added) at->second = FileListBody(int(rows));
  return at->second;
}

// Every list benchmark runs at these sizes: today's long list and ten times it.
void ListSizes(benchmark::internal::Benchmark* b) {
  b->Arg(20000)->Arg(200000);
}

long MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Settle(QWidget& list) {
  QCoreApplication::processEvents();
  list.repaint();
}

// What a listing worker does with the body once it has it, on a thread of
// its own started for the request, as each worker is.
TMeasuredRows MeasureOnWorker(const std::string& body, const TRowMetrics& metrics) {
  TMeasuredRows rows;
  std::thread worker([&] { rows = MeasureReply(SplitListText(body), metrics); });
  worker.join();
  return rows;
}

void BM_TListBoxFill(benchmark::State& state) {
  TListBox list;
  list.setFont(MainFormFont());
  list.resize(kWidth, kHeight);
  list.show();
  Settle(list);
  const std::string& body = Body(state.range(0));
  double uiSeconds = 0;
  for (auto _ : state) {
    // The window reads the metrics when it starts the worker.
    TMeasuredRows rows = MeasureOnWorker(body, list.RowMetrics());
    QElapsedTimer ui;
    ui.start();
    list.Assign(std::move(rows));
    Settle(*list.viewport());
    uiSeconds += double(ui.nsecsElapsed()) / 1e9;
  }
  state.counters["rows"] = list.Count();
  state.counters["ui_ms"] =
      benchmark::Counter(uiSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["maxrss_MiB"] = double(MaxRssKiB()) / 1024;
}
BENCHMARK(BM_TListBoxFill)->Apply(ListSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TListBoxFillOnUiThread(benchmark::State& state) {
  TListBox list;
  list.setFont(MainFormFont());
  list.resize(kWidth, kHeight);
  list.show();
  Settle(list);
  const std::string& body = Body(state.range(0));
  for (auto _ : state) {
    list.Assign(SplitListText(body));
    Settle(*list.viewport());
  }
  state.counters["rows"] = list.Count();
  state.counters["maxrss_MiB"] = double(MaxRssKiB()) / 1024;
}
BENCHMARK(BM_TListBoxFillOnUiThread)
    ->Apply(ListSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_QListWidgetFill(benchmark::State& state) {
  QListWidget list;
  list.setFont(MainFormFont());
  list.setUniformItemSizes(true);
  list.resize(kWidth, kHeight);
  list.show();
  Settle(list);
  const std::string& body = Body(state.range(0));
  for (auto _ : state) {
    const TListText rows = SplitListText(body);
    QStringList texts;
    texts.reserve(qsizetype(rows.Count()));
    for (size_t i = 0; i < rows.Count(); ++i) texts << FromCp932(rows[i]);
    list.clear();
    list.addItems(texts);
    Settle(*list.viewport());
  }
  state.counters["rows"] = list.count();
  state.counters["maxrss_MiB"] = double(MaxRssKiB()) / 1024;
}
BENCHMARK(BM_QListWidgetFill)->Apply(ListSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A filled list scrolled from its top to its last row, as a user dragging
// the scroll bar to the end does, and painted there.
void BM_TListBoxScrollToEnd(benchmark::State& state) {
  TListBox list;
  list.setFont(MainFormFont());
  list.resize(kWidth, kHeight);
  list.show();
  Settle(list);
  list.Assign(MeasureOnWorker(Body(state.range(0)), list.RowMetrics()));
  Settle(*list.viewport());
  QScrollBar& bar = *list.verticalScrollBar();
  for (auto _ : state) {
    state.PauseTiming();
    bar.setValue(0);
    Settle(*list.viewport());
    state.ResumeTiming();
    bar.setValue(bar.maximum());
    Settle(*list.viewport());
  }
  const QRect last = list.visualRect(list.model()->index(list.Count() - 1, 0));
  state.counters["last_row_shown"] = list.viewport()->rect().contains(last);
}
BENCHMARK(BM_TListBoxScrollToEnd)->Apply(ListSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the two fills after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the mean of them; otherwise the single run.
    for (const Run& run : runs) {
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (mean || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        times_[{run.run_name.function_name, run.run_name.args}] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [key, seconds] : times_) {
      if (key.first != "BM_TListBoxFill") continue;
      const auto plain = times_.find({"BM_QListWidgetFill", key.second});
      if (plain == times_.end() || plain->second <= 0) continue;
      std::printf("TListBox / QListWidget fill time, %s rows: %.2f\n", key.second.c_str(),
                  seconds / plain->second);
    }
  }

 private:
  std::map<std::pair<std::string, std::string>, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
