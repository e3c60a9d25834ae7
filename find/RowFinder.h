#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "find/FoldedRows.h"

// The rows a finder searches: `count` rows, row i's text `text(i)`, valid
// on any thread while `owner` is held.
struct TFindSource {
  int count = 0;
  std::function<QStringView(int)> text;
  std::shared_ptr<const void> owner;
};

// Finds and orders a list's rows on a thread of its own, so that the UI
// thread never waits for it. The rows are folded once, on the first query
// or order asked for them, and kept until new rows come. The newest query
// replaces one not yet done (and stops one under way); a result comes only
// for the newest query of the newest rows, so the last result stays on
// screen until the next one is there. Made, used and destroyed on the
// receiver's thread.
class TRowFinder {
 public:
  // Results are handed over on `receiver`'s thread through its event loop;
  // none once the finder is gone. The receiver outlives the finder (it
  // holds it, typically). `foldThreads`: threads
  // folding a long list at once.
  explicit TRowFinder(QObject* receiver, unsigned foldThreads = DefaultFoldThreads());
  // Stops the work under way and waits for its thread.
  ~TRowFinder();
  TRowFinder(const TRowFinder&) = delete;
  TRowFinder& operator=(const TRowFinder&) = delete;

  // New rows: the old ones' work and results are dropped.
  void SetRows(TFindSource rows);
  // Asks which rows hold every word of `query` (FindWords); `found` gets a
  // value per row.
  void Find(const QString& query, std::function<void(std::vector<bool>)> found);
  // Drops the query under way: no result comes for it.
  void CancelFind();
  // Asks for the rows in `order` (OrderRows, with `groups` and, by length,
  // `lengths`); `ordered` gets the indexes. A newer order replaces one not
  // yet done.
  void Order(TRowOrder order, std::vector<uint8_t> groups, std::vector<int32_t> lengths,
             std::function<void(std::vector<int>)> ordered);

  // Drops the order asked for last: no result comes for it.
  void CancelOrder();

  [[nodiscard]] static unsigned DefaultFoldThreads();

 private:
  struct TShared;
  void Run();

  QObject* receiver_;
  std::shared_ptr<TShared> shared_;
  std::thread thread_;
};
