/*
 * Folds a list's rows into one block of text with end offsets, then matches or sorts them by that
 * folded text. Fold shares the rows among threads and joins their blocks; MatchRows and OrderRows
 * only read the result. Each of the three polls a stop callback and gives nullopt once it holds,
 * so partial work never reaches the caller. With several threads, Fold calls `text` and `stop`
 * from them at once, so both must bear that.
 */
#include "find/FoldedRows.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "find/Folding.h"

namespace {

// Rows between two looks at the stop condition.
constexpr int kStopEvery = 4096;

// Folds rows [first, last) into one block.
bool FoldRange(int first, int last, const std::function<QStringView(int)>& text,
               const std::function<bool()>& stop, QString& block, std::vector<qsizetype>& ends) {
  ends.reserve(size_t(last - first));
  for (int i = first; i < last; ++i) {
    // The first row is a polling point too, so a stop that already holds folds nothing.
    if ((i - first) % kStopEvery == 0 && stop && stop()) return false;
    AppendFolded(text(i), block);
    ends.push_back(block.size());
  }
  return true;
}

}  // namespace

std::optional<TFoldedRows> TFoldedRows::Fold(int count, const std::function<QStringView(int)>& text,
                                             const std::function<bool()>& stop, unsigned threads) {
  // Each thread folds a share of the rows into a block of its own; the
  // blocks are joined in order at the end.
  const int parts = int(std::clamp<unsigned>(threads, 1, unsigned(std::max(1, count / 1000 + 1))));
  // Sized before any thread starts: each part writes its own element, and no lock is needed.
  std::vector<QString> blocks(static_cast<size_t>(parts));
  std::vector<std::vector<qsizetype>> ends(static_cast<size_t>(parts));
  std::atomic<bool> stopped = false;
  auto fold = [&](int part) {
    // Multiplied in 64 bits so a long list cannot overflow. Neighbouring parts share a bound, so
    // no row is lost or folded twice: 2500 rows in 3 parts split at 833 and 1666.
    const int first = int(int64_t(count) * part / parts);
    const int last = int(int64_t(count) * (part + 1) / parts);
    if (!FoldRange(first, last, text, stop, blocks[size_t(part)], ends[size_t(part)])) {
      stopped = true;
    }
  };
  std::vector<std::thread> helpers;
  for (int part = 1; part < parts; ++part) helpers.emplace_back(fold, part);
  fold(0);
  for (std::thread& helper : helpers) helper.join();
  if (stopped) return std::nullopt;
  TFoldedRows rows;
  qsizetype size = 0;
  for (const QString& block : blocks) size += block.size();
  rows.block_.reserve(size);
  rows.ends_.reserve(size_t(count));
  for (int part = 0; part < parts; ++part) {
    const qsizetype offset = rows.block_.size();
    rows.block_ += blocks[size_t(part)];
    // Ends count from the start of their own block: after 10 characters of earlier blocks, an end
    // of 4 becomes 14.
    for (const qsizetype end : ends[size_t(part)]) rows.ends_.push_back(offset + end);
  }
  return rows;
}

std::optional<std::vector<bool>> MatchRows(const TFoldedRows& rows, const QStringList& words,
                                           const std::function<bool()>& stop) {
  const int count = rows.Count();
  std::vector<bool> matches(size_t(count), false);
  for (int i = 0; i < count; ++i) {
    if (i % kStopEvery == 0 && stop && stop()) return std::nullopt;
    matches[size_t(i)] = HoldsAllWords(rows.Row(i), words);
  }
  return matches;
}

std::optional<std::vector<int>> OrderRows(const TFoldedRows& rows,
                                          const std::vector<uint8_t>& groups, TRowOrder order,
                                          const std::vector<int32_t>& lengths,
                                          const std::function<bool()>& stop) {
  if (order == TRowOrder::Server) return std::vector<int>{};
  if (stop && stop()) return std::nullopt;
  const int count = rows.Count();
  std::vector<int> indexes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) indexes[size_t(i)] = i;
  auto group = [&](int i) { return size_t(i) < groups.size() ? groups[size_t(i)] : uint8_t(255); };
  // Not known: below every length.
  auto length = [&](int i) {
    // Every unknown length becomes -1, whether missing or, say, -5, so such rows tie.
    return size_t(i) < lengths.size() ? std::max(lengths[size_t(i)], int32_t(-1)) : int32_t(-1);
  };
  // A sort cannot be stopped halfway; the comparison gives up instead, and
  // the order it leaves is dropped.
  int compared = 0;
  bool stopped = false;
  auto before = [&](int a, int b) {
    // Asks `stop` once per 65536 comparisons. After it holds, comparing bare indexes lets the sort
    // run out cheaply.
    if (stopped || (++compared % (kStopEvery * 16) == 0 && stop && (stopped = stop()))) {
      return a < b;
    }
    if (group(a) != group(b)) return group(a) < group(b);
    if (order == TRowOrder::Length) return length(a) > length(b);
    return NaturalCompare(rows.Row(a), rows.Row(b)) < 0;
  };
  // Must be stable: the indexes start ascending, which is what keeps tied rows in the server's
  // order.
  std::stable_sort(indexes.begin(), indexes.end(), before);
  if (stopped) return std::nullopt;
  return indexes;
}
