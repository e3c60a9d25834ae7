// Typing to find in a list of 20,000 and 200,000 rows, as the File page's
// list and its find box do it: each key goes to the box, the rows are
// searched on the list's finder thread (folded on the first key of a new
// list), and the matches are put in and painted on the UI thread.
//
// Counters (milliseconds; the benchmark's time is one whole query typed):
// - first_key_ms: the first key of a new list to its matches painted (the
//   rows are folded then, once per list);
// - key_ms_max: the slowest of the later keys, key to matches painted;
// - ui_pause_max_ms: the longest the UI thread was busy at a stretch while
//   typing (the longest gap between the ticks of a 1 ms timer, less 1 ms);
// - apply_ms_max: the slowest putting in of a key's matches and painting
//   them, on the UI thread (the part of the pause that is this list's own);
// - esc_ms: Esc to every row painted again, all of it on the UI thread.
// BM_OrderByName: the name order of a new list asked for (folding included)
// to the rows shown in it; its ui_pause_max_ms and apply_ms_max as above.
//
// Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "app/UiFont.h"
#include "bench/FileListBody.h"
#include "find/RowFinder.h"
#include "protocol/ListText.h"
#include "rows/RowMeasuring.h"
#include "widgets/FindBar.h"
#include "widgets/ListBox.h"

namespace {

constexpr int kWidth = 292;
constexpr int kHeight = 260;

// The rows of a reply of `rows` rows measured for `metrics`, made once per size.
const TMeasuredRows& Measured(int64_t rows, const TRowMetrics& metrics) {
  static std::map<int64_t, TMeasuredRows> measured;
  auto [at, added] = measured.try_emplace(rows);
  if (added) at->second = MeasureReply(SplitListText(FileListBody(int(rows))), metrics);
  return at->second;
}

// The longest the UI thread went without running its 1 ms timer.
class TPauseMeter {
 public:
  TPauseMeter() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    longest_ = 0;
    clock_.start();
    timer_.start();
  }
  double Stop() {
    Tick();
    timer_.stop();
    return std::max(0.0, longest_ - 1.0);
  }

 private:
  void Tick() {
    const double now = double(clock_.nsecsElapsed()) / 1e6;
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0, longest_ = 0;
};

// The File page's list and its find box, in a window of their own.
struct TFindWindow {
  QWidget window;
  TListBox* list;
  TFindBar* bar;
  TFindWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new TListBox(&window);
    layout->addWidget(list);
    bar = new TFindBar(list);
    window.setFont(MainFormFont());
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
  // New rows, as a listing brings them; painted.
  void Fill(int64_t rows) {
    list->Assign(TMeasuredRows(Measured(rows, list->RowMetrics())));
    QCoreApplication::processEvents();
    list->viewport()->repaint();
  }
  // A key typed into `target`; the time until its matches are painted.
  // `apply` grows to the UI thread's time at putting them in and painting.
  double KeyToPainted(QWidget* target, const QString& text, double& apply) {
    bool reset = false;
    double applyStart = 0;
    QElapsedTimer clock;
    auto starting = QObject::connect(list->model(), &QAbstractItemModel::modelAboutToBeReset,
                                     [&] { applyStart = double(clock.nsecsElapsed()) / 1e6; });
    auto done =
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { reset = true; });
    clock.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    while (!reset) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    list->viewport()->repaint();
    QObject::disconnect(starting);
    QObject::disconnect(done);
    const double painted = double(clock.nsecsElapsed()) / 1e6;
    apply = std::max(apply, painted - applyStart);
    return painted;
  }
};

// Every list benchmark runs at these sizes: today's long list and ten times it.
void ListSizes(benchmark::internal::Benchmark* b) {
  b->Arg(20000)->Arg(200000)->Iterations(5);
}

void BM_TypeToFind(benchmark::State& state) {
  TFindWindow w;
  TPauseMeter pauses;
  // Matches in about a tenth of the rows after the first keys, then fewer.
  const QString query = QString::fromUtf8("にゅーす 10");
  double first = 0, later = 0, pause = 0, esc = 0, apply = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Fill(state.range(0));
    state.ResumeTiming();
    pauses.Start();
    first += w.KeyToPainted(w.list, query.left(1), apply);
    for (qsizetype i = 1; i < query.size(); ++i) {
      later = std::max(later, w.KeyToPainted(w.bar, query.mid(i, 1), apply));
    }
    QElapsedTimer clock;
    clock.start();
    w.bar->Close();
    w.list->viewport()->repaint();
    esc = std::max(esc, double(clock.nsecsElapsed()) / 1e6);
    pause = std::max(pause, pauses.Stop());
  }
  state.counters["rows"] = double(w.list->Count());
  state.counters["first_key_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
  state.counters["key_ms_max"] = later;
  state.counters["ui_pause_max_ms"] = pause;
  state.counters["esc_ms"] = esc;
  state.counters["apply_ms_max"] = apply;
}
BENCHMARK(BM_TypeToFind)->Apply(ListSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrderByName(benchmark::State& state) {
  TFindWindow w;
  TPauseMeter pauses;
  double pause = 0, apply = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Fill(state.range(0));
    state.ResumeTiming();
    pauses.Start();
    bool done = false;
    QElapsedTimer clock;
    w.bar->Finder().Order(TRowOrder::Name, {}, {}, [&](std::vector<int> order) {
      clock.start();
      w.list->SetOrder(std::move(order));
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    w.list->viewport()->repaint();
    apply = std::max(apply, double(clock.nsecsElapsed()) / 1e6);
    pause = std::max(pause, pauses.Stop());
  }
  state.counters["ui_pause_max_ms"] = pause;
  state.counters["apply_ms_max"] = apply;
}
BENCHMARK(BM_OrderByName)->Apply(ListSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallMeasuringThreads();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
