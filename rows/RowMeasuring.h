#pragma once

#include <QFont>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/ListText.h"

// One row of a list box: the text that is drawn and the height measured
// when the row was added. The row's bytes stay in the list's TListText.
struct TListRow {
  QString text;
  int height = 0;
};

// What a list's rows are measured with: the list's font and the width the
// text is laid out in (the list's client width less the measuring margin).
// Plain values, read on the UI thread and handed to whoever measures.
struct TRowMetrics {
  QFont font;
  int width = 0;

  friend bool operator==(const TRowMetrics& a, const TRowMetrics& b) {
    return a.width == b.width && a.font == b.font;
  }
};

// A list's metrics as they are now, readable from any thread. The list sets
// them on the UI thread whenever its font or width changes; a listing worker
// reads them once its reply is in, so the rows are measured for the list as
// it is when they arrive (the window shown, the scroll bar gone) rather than
// as it was when they were asked for. Made empty, for a list that does not
// exist yet (start-up asks for the first list before the window is built),
// it holds no metrics until the list takes it over.
class TLiveRowMetrics {
 public:
  TLiveRowMetrics() = default;
  explicit TLiveRowMetrics(TRowMetrics metrics) : metrics_(std::move(metrics)) {}
  void Set(TRowMetrics metrics);
  [[nodiscard]] std::optional<TRowMetrics> Get() const;
  // The metrics once there are some: waits while `stop` does not hold, up to
  // `limit`; none when they did not come.
  [[nodiscard]] std::optional<TRowMetrics> WaitForMetrics(std::chrono::milliseconds limit,
                                                          const std::function<bool()>& stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable set_;
  std::optional<TRowMetrics> metrics_;
};
// What a listing worker measures its rows with; none: it leaves them unmeasured.
using TRowMetricsSource = std::shared_ptr<const TLiveRowMetrics>;

// A list reply as a listing worker delivers it: the rows as received and,
// when the worker was told the list's metrics, each row's text and height
// measured with them. `rows` is empty (and `measuredWith` unset) when the
// rows were not measured; the list then measures them itself.
struct TMeasuredRows {
  TListText bytes;
  std::vector<TListRow> rows;
  std::optional<TRowMetrics> measuredWith;
};

// Lets rows be measured on threads of their own while the application lives;
// call once on the UI thread after the application object exists. As the
// application ends it waits for measuring under way, and from then on nothing
// is measured (rows come unmeasured). Without this the thread that asks
// measures by itself.
void InstallMeasuringThreads();

// The threads a measurement may use: the machine's cores, at most four.
[[nodiscard]] unsigned DefaultMeasureThreads();

// Decodes and measures every row of `bytes` as TRowMeasure does, on threads
// started for it (up to `maxThreads` for a long list) and waits until they
// have ended; Qt's font metrics and text layout are reentrant. Gives no rows
// once the application has gone, nor on a worker when no thread could be
// started. `stop`, polled now and then from every measuring thread, cuts the
// work short; the rows are then incomplete and meant to be dropped.
[[nodiscard]] std::vector<TListRow> MeasureRows(const TListText& bytes, const TRowMetrics& metrics,
                                                const std::function<bool()>& stop = {},
                                                unsigned maxThreads = DefaultMeasureThreads());

// Measures the rows of a reply for a list with `metrics`; no metrics, no
// measuring. When `stop` holds at the end, the reply comes unmeasured. The
// second form reads the metrics from `source` now, waiting a little for a
// list that is still being made: a reply that came before its list would
// otherwise be measured on the UI thread, on arrival.
[[nodiscard]] TMeasuredRows MeasureReply(TListText bytes, const std::optional<TRowMetrics>& metrics,
                                         const std::function<bool()>& stop = {});
[[nodiscard]] TMeasuredRows MeasureReply(TListText bytes, const TRowMetricsSource& source,
                                         const std::function<bool()>& stop = {});
