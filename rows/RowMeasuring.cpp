#include "rows/RowMeasuring.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "rows/RowLayout.h"

namespace {

// A helper thread costs its start and the loading of the font on it (a
// millisecond or two); below this many rows for each thread, it is not worth it.
constexpr size_t kMinRowsPerThread = 1000;
// Rows taken at a time: small enough that the threads finish together, large
// enough that taking them costs nothing.
constexpr size_t kChunkRows = 256;
constexpr unsigned kMaxMeasureThreads = 4;

// A copy of `font` with data of its own. Copies of a QFont share their data,
// and Qt keeps the font engines of the thread that used the data last in it:
// threads measuring with shared data would keep swapping each other's engines
// out. Changing an attribute forces the copy apart; setting it back leaves an
// equal font.
QFont DetachedFont(const QFont& font) {
  QFont copy(font);
  const QFont::StyleStrategy strategy = copy.styleStrategy();
  copy.setStyleStrategy(QFont::StyleStrategy(strategy ^ QFont::PreferQuality));
  copy.setStyleStrategy(strategy);
  return copy == font ? copy : font;
}

// The threads that measure. Qt keeps per-thread font state (the font engines,
// several megabytes for a large font) in a thread's Qt data, which a thread
// Qt did not start (a worker) would clean up only when it ends, maybe after
// the application object is gone, and that crashes. So rows are measured on
// threads Qt starts for the purpose and that end, their font state freed,
// before the measuring returns; and the application, as it ends, waits for
// measuring under way and lets none begin.
struct TMeasuring {
  std::mutex mutex;
  std::condition_variable idle;
  bool installed = false;
  bool ended = false;  // the application has gone: nothing is measured any more
  int underWay = 0;
};

TMeasuring& Measuring() {
  // Never freed: workers may still ask after the application has gone.
  static auto* state = new TMeasuring;
  return *state;
}

class TMeasuringOwner : public QObject {
 public:
  using QObject::QObject;
  ~TMeasuringOwner() override {
    std::unique_lock lock(Measuring().mutex);
    Measuring().ended = true;
    Measuring().idle.wait(lock, [] { return Measuring().underWay == 0; });
  }
};

// Gives the memory the measuring threads freed back to the system: their
// font state and texts were made in heap arenas of their own, which the C
// library would otherwise keep for threads to come.
void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Runs share(0) .. share(count - 1) on threads of their own and waits until
// they have ended. Gives false if no thread could be started.
bool RunOnOwnThreads(size_t count, const std::function<void(size_t)>& share) {
  std::vector<std::unique_ptr<QThread>> threads;
  std::vector<char> ran(count, 0);
  for (size_t t = 0; t < count; ++t) {
    threads.emplace_back(QThread::create([&share, &ran, t] {
      ran[t] = 1;
      share(t);
    }));
    threads.back()->start();
  }
  for (const auto& thread : threads) thread->wait();
  return std::any_of(ran.begin(), ran.end(), [](char r) { return r != 0; });
}

// One measurement's rows, shared out in chunks among the threads that take
// part. Each thread has its own font data, decoder and measure (whose caches
// are not shared); the rows they fill are disjoint.
struct TMeasureJob {
  const TListText& bytes;
  const TRowMetrics& metrics;
  const std::function<bool()>& stop;
  std::vector<TListRow> rows;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};

  // Takes chunks of rows until none are left or the work is stopped.
  void Work() {
    const QFont font = DetachedFont(metrics.font);
    TRowMeasure measure(font, metrics.width);
    TRowTextDecoder decoder;
    const size_t count = rows.size();
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      if (stop && stop()) {
        stopped = true;
        return;
      }
      const size_t begin = next.fetch_add(kChunkRows);
      if (begin >= count) return;
      const size_t end = std::min(count, begin + kChunkRows);
      for (size_t i = begin; i < end; ++i) {
        rows[i].text = decoder.Text(bytes[i]);
        rows[i].height = measure.Height(rows[i].text);
      }
    }
  }
};

// Runs share(0) .. share(threads - 1) on measuring threads, or share(0) on
// the calling thread where there are none. False when the rows are to come
// unmeasured: the application has gone, or no thread could be started for a
// worker.
bool RunShares(size_t threads, const std::function<void(size_t)>& share) {
  std::unique_lock lock(Measuring().mutex);
  if (Measuring().ended) return false;
  if (!Measuring().installed) {
    // No measuring threads (a program that did not install them): the
    // calling thread measures everything itself.
    lock.unlock();
    share(0);
    return true;
  }
  ++Measuring().underWay;
  lock.unlock();
  // Every share takes rows until none are left, so one thread that ran
  // measured them all.
  const bool anyRan = RunOnOwnThreads(threads, share);
  lock.lock();
  --Measuring().underWay;
  Measuring().idle.notify_all();
  lock.unlock();
  ReleaseFreedMemory();
  if (anyRan) return true;
  // No thread could be started. The application's own thread may measure by
  // itself; a worker's rows come unmeasured.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return false;
  share(0);
  return true;
}

}  // namespace

void InstallMeasuringThreads() {
  std::lock_guard lock(Measuring().mutex);
  if (Measuring().installed || !QCoreApplication::instance()) return;
  Measuring().installed = true;
  new TMeasuringOwner(QCoreApplication::instance());
}

unsigned DefaultMeasureThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxMeasureThreads);
}

std::vector<TListRow> MeasureRows(const TListText& bytes, const TRowMetrics& metrics,
                                  const std::function<bool()>& stop, unsigned maxThreads) {
  const size_t count = bytes.Count();
  if (count == 0) return {};
  const size_t threads = std::clamp<size_t>(count / kMinRowsPerThread, 1, std::max(1u, maxThreads));
  TMeasureJob job{bytes, metrics, stop, std::vector<TListRow>(count)};
  std::vector<std::exception_ptr> failures(threads);
  auto share = [&](size_t t) {
    try {
      job.Work();
    } catch (...) {
      failures[t] = std::current_exception();
      job.stopped = true;
    }
  };
  if (!RunShares(threads, share)) return {};
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return std::move(job.rows);
}

TMeasuredRows MeasureReply(TListText bytes, const std::optional<TRowMetrics>& metrics,
                           const std::function<bool()>& stop) {
  TMeasuredRows reply{std::move(bytes), {}, metrics};
  // A worker already abandoned measures nothing.
  if (metrics && !reply.bytes.Empty() && !(stop && stop())) {
    reply.rows = MeasureRows(reply.bytes, *metrics, stop);
  }
  if ((stop && stop()) || reply.rows.size() != reply.bytes.Count()) {
    // Possibly cut short: nothing measured counts.
    reply.rows.clear();
    reply.measuredWith.reset();
  }
  return reply;
}

void TLiveRowMetrics::Set(TRowMetrics metrics) {
  {
    std::lock_guard lock(mutex_);
    metrics_ = std::move(metrics);
  }
  set_.notify_all();
}

std::optional<TRowMetrics> TLiveRowMetrics::Get() const {
  std::lock_guard lock(mutex_);
  return metrics_;
}

std::optional<TRowMetrics> TLiveRowMetrics::WaitForMetrics(
    std::chrono::milliseconds limit, const std::function<bool()>& stop) const {
  // Woken by Set; the stop check is asked between short waits.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (!metrics_ && !(stop && stop()) && std::chrono::steady_clock::now() < deadline) {
    set_.wait_for(lock, kSlice);
  }
  return metrics_;
}

TMeasuredRows MeasureReply(TListText bytes, const TRowMetricsSource& source,
                           const std::function<bool()>& stop) {
  // Long enough for any window to be built; the list is made by then.
  constexpr auto kListBeingMade = std::chrono::seconds(2);
  std::optional<TRowMetrics> metrics;
  if (source) metrics = source->WaitForMetrics(kListBeingMade, stop);
  return MeasureReply(std::move(bytes), metrics, stop);
}
