#include "server/RowMeasuring.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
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

}  // namespace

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

  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> failures(threads);
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&, t] {
        try {
          work();
        } catch (...) {
          failures[t] = std::current_exception();
          stopped = true;
        }
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others take its share
    }
  }
  try {
    work();
  } catch (...) {
    failures[0] = std::current_exception();
    stopped = true;
  }
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return rows;
}

TMeasuredRows MeasureReply(TListText bytes, const std::optional<TRowMetrics>& metrics,
                           const std::function<bool()>& stop) {
  TMeasuredRows reply{std::move(bytes), {}, metrics};
  if (metrics && !reply.bytes.Empty()) reply.rows = MeasureRows(reply.bytes, *metrics, stop);
  if (stop && stop()) {
    // Possibly cut short: nothing measured counts.
    reply.rows.clear();
    reply.measuredWith.reset();
  }
  return reply;
}
