#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "server/ListText.h"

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

// A list reply as a listing worker delivers it: the rows as received and,
// when the worker was told the list's metrics, each row's text and height
// measured with them. `rows` is empty (and `measuredWith` unset) when the
// rows were not measured; the list then measures them itself.
struct TMeasuredRows {
  TListText bytes;
  std::vector<TListRow> rows;
  std::optional<TRowMetrics> measuredWith;
};

// Gives the application a pool of threads that measure rows; call once on the
// UI thread after the application object exists. The pool ends with it, and
// from then on nothing is measured (rows come unmeasured). Without a pool the
// thread that asks measures by itself.
void InstallMeasuringThreads();

// The threads a measurement may use: the machine's cores, at most four.
[[nodiscard]] unsigned DefaultMeasureThreads();

// Decodes and measures every row of `bytes` as TRowMeasure does, on the
// measuring pool (up to `maxThreads` of its threads for a long list) and
// waits for them; Qt's font metrics and text layout are reentrant. Gives no
// rows once the application has gone. `stop`, polled now and then from every measuring thread,
// cuts the work short; the rows are then incomplete and meant to be dropped.
[[nodiscard]] std::vector<TListRow> MeasureRows(const TListText& bytes, const TRowMetrics& metrics,
                                                const std::function<bool()>& stop = {},
                                                unsigned maxThreads = DefaultMeasureThreads());

// Measures the rows of a reply for a list with `metrics`; no metrics, no
// measuring. When `stop` holds at the end, the reply comes unmeasured.
[[nodiscard]] TMeasuredRows MeasureReply(TListText bytes, const std::optional<TRowMetrics>& metrics,
                                         const std::function<bool()>& stop = {});
