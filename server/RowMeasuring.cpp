#include "server/RowMeasuring.h"

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>

#include "server/RowLayout.h"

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

// The threads that measure. Qt keeps per-thread font state in a thread's
// Qt data, which a thread Qt did not start (a worker) would clean up only
// when it ends, maybe after the application object is gone, and that
// crashes. So the measuring runs on a pool of Qt's own threads, owned by the
// application: it is ended, after its work is done, with the application.
struct TMeasurePool {
  std::mutex mutex;
  QThreadPool* pool = nullptr;
  bool ended = false;  // the application has gone: nothing is measured any more
};

TMeasurePool& MeasurePool() {
  // Never freed: workers may still ask after the application has gone.
  static auto* state = new TMeasurePool;
  return *state;
}

class TMeasurePoolOwner : public QObject {
 public:
  using QObject::QObject;
  ~TMeasurePoolOwner() override {
    QThreadPool* pool = nullptr;
    {
      std::lock_guard lock(MeasurePool().mutex);
      std::swap(pool, MeasurePool().pool);
      MeasurePool().ended = true;
    }
    delete pool;  // waits for the measuring already handed to it
  }
};

}  // namespace

void InstallMeasuringThreads() {
  std::lock_guard lock(MeasurePool().mutex);
  if (MeasurePool().pool || !QCoreApplication::instance()) return;
  MeasurePool().ended = false;
  MeasurePool().pool = new QThreadPool;
  MeasurePool().pool->setMaxThreadCount(int(kMaxMeasureThreads));
  new TMeasurePoolOwner(QCoreApplication::instance());
}

unsigned DefaultMeasureThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxMeasureThreads);
}

std::vector<TListRow> MeasureRows(const TListText& bytes, const TRowMetrics& metrics,
                                  const std::function<bool()>& stop, unsigned maxThreads) {
  const size_t count = bytes.Count();
  std::vector<TListRow> rows(count);
  if (count == 0) return rows;
  const size_t threads = std::clamp<size_t>(count / kMinRowsPerThread, 1, std::max(1u, maxThreads));

  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  // Each thread has its own font data, decoder and measure (whose caches are
  // not shared); the rows they fill are disjoint.
  auto work = [&] {
    const QFont font = DetachedFont(metrics.font);
    TRowMeasure measure(font, metrics.width);
    TRowTextDecoder decoder;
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
  };

  std::vector<std::exception_ptr> failures(threads);
  auto share = [&](size_t t) {
    try {
      work();
    } catch (...) {
      failures[t] = std::current_exception();
      stopped = true;
    }
  };
  {
    std::unique_lock lock(MeasurePool().mutex);
    if (MeasurePool().ended) return {};  // the application has gone
    if (QThreadPool* pool = MeasurePool().pool) {
      std::latch done{static_cast<std::ptrdiff_t>(threads)};
      for (size_t t = 0; t < threads; ++t) {
        pool->start([&, t] {
          share(t);
          done.count_down();
        });
      }
      lock.unlock();
      done.wait();
    } else {
      // No pool (a program that did not install one): the calling thread
      // measures everything itself.
      lock.unlock();
      for (size_t t = 0; t < threads; ++t) share(t);
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return rows;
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
