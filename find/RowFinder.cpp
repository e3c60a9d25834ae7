/*
 * Runs folding, ordering and matching on one worker thread and queues the results to the
 * receiver's thread. Callers store the newest rows, query or order under the mutex, raise its
 * generation and wake the worker. Run takes the requests out, works unlocked and polls the
 * generations to stop early. HandOver compares them again on the receiver's thread, which drops a
 * result overtaken while queued. SetRows clears waiting requests, so a query or order for new rows
 * has to be made after it.
 */
#include "find/RowFinder.h"

#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "find/Folding.h"

// What the UI thread and the finder's thread share, under `mutex`.
struct TRowFinder::TShared {
  struct TQuery {
    QStringList words;
    std::function<void(std::vector<bool>)> found;
  };
  struct TOrder {
    TRowOrder order;
    std::vector<uint8_t> groups;
    std::vector<int32_t> lengths;
    std::function<void(std::vector<int>)> ordered;
  };

  std::mutex mutex;
  std::condition_variable wake;
  bool ending = false;
  // Each counts the requests of its kind; a result is handed over only
  // while its request is the newest.
  uint64_t rowsGeneration = 0, queryGeneration = 0, orderGeneration = 0;
  TFindSource rows;
  std::optional<TQuery> query;
  std::optional<TOrder> order;
  // The folded rows, of rowsGeneration `foldedGeneration` (the thread's own).
  std::optional<TFoldedRows> folded;
  // No request count reaches this value, so it marks that nothing usable is folded and makes the
  // next request fold.
  uint64_t foldedGeneration = UINT64_MAX;
  unsigned foldThreads = 1;
};

unsigned TRowFinder::DefaultFoldThreads() {
  // hardware_concurrency may give 0 when it cannot tell; the clamp makes that 1.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

TRowFinder::TRowFinder(QObject* receiver, unsigned foldThreads)
    : receiver_(receiver), shared_(std::make_shared<TShared>()) {
  shared_->foldThreads = std::max(1u, foldThreads);
  // Started last, since Run reads the shared state at once.
  thread_ = std::thread([this] { Run(); });
}

TRowFinder::~TRowFinder() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ending = true;
    // Results still on their way find no request of theirs.
    ++shared_->rowsGeneration;
  }
  shared_->wake.notify_all();
  // Run uses this object's members, so they must stay until it returns; `ending` makes its stop
  // checks hold, which shortens the wait.
  thread_.join();
}

void TRowFinder::SetRows(TFindSource rows) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->rows = std::move(rows);
    ++shared_->rowsGeneration;
    // A waiting request was made for the old rows, and its groups and lengths would not fit the
    // new ones.
    shared_->query.reset();
    shared_->order.reset();
  }
  shared_->wake.notify_all();
}

void TRowFinder::Find(const QString& query, std::function<void(std::vector<bool>)> found) {
  // Folded before locking, so the worker is not held up meanwhile.
  QStringList words = FindWords(query);
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->queryGeneration;
    shared_->query = TShared::TQuery{std::move(words), std::move(found)};
  }
  shared_->wake.notify_all();
}

void TRowFinder::CancelFind() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->queryGeneration;
  shared_->query.reset();
}

void TRowFinder::CancelOrder() {
  std::lock_guard lock(shared_->mutex);
  // This only keeps the result from being delivered: a sort under way runs on, as Run stops it by
  // rowsGone alone.
  ++shared_->orderGeneration;
  shared_->order.reset();
}

void TRowFinder::Order(TRowOrder order, std::vector<uint8_t> groups, std::vector<int32_t> lengths,
                       std::function<void(std::vector<int>)> ordered) {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->orderGeneration;
    shared_->order =
        TShared::TOrder{order, std::move(groups), std::move(lengths), std::move(ordered)};
  }
  shared_->wake.notify_all();
}

namespace {

// Hands `result` to `done` on the receiver's thread, if the request is
// still the newest then (`current` says so, read there).
template <typename Result>
void HandOver(QObject* receiver, std::function<bool()> current, std::function<void(Result)> done,
              Result result) {
  if (!receiver || !done) return;
  QMetaObject::invokeMethod(
      receiver,
      [current = std::move(current), done = std::move(done), result = std::move(result)]() mutable {
        // Requests are made on this same thread, so none can slip in between the check and the
        // call. The check has released the mutex by then, so `done` may ask the finder for more.
        if (current()) done(std::move(result));
      },
      Qt::QueuedConnection);
}

}  // namespace

void TRowFinder::Run() {
  const std::shared_ptr<TShared> shared = shared_;
  TShared& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return s.ending || s.query || s.order; });
    if (s.ending) return;
    const uint64_t rows = s.rowsGeneration;
    // The copy holds `owner`, which keeps the texts valid while folding even if SetRows replaces
    // the rows.
    const TFindSource source = s.rows;
    // Taking the request out empties its slot, so the next wait sleeps until something new is
    // asked. Its generation is read under the same lock and so belongs to it.
    std::optional<TShared::TOrder> order = std::exchange(s.order, std::nullopt);
    const uint64_t orderGeneration = s.orderGeneration;
    std::optional<TShared::TQuery> query = std::exchange(s.query, std::nullopt);
    const uint64_t queryGeneration = s.queryGeneration;
    lock.unlock();
    // Given up when the rows change or the finder ends; a query also when
    // a newer one comes.
    auto rowsGone = [&] {
      // Locks the mutex itself, so it may run only after the unlock above; Fold's helper threads
      // call it too.
      std::lock_guard check(s.mutex);
      return s.ending || s.rowsGeneration != rows;
    };
    // If query 5 arrives while 4 is being matched, the counts differ and matching stops.
    auto queryGone = [&] {
      std::lock_guard check(s.mutex);
      return s.ending || s.rowsGeneration != rows || s.queryGeneration != queryGeneration;
    };
    // Read and written without the lock, as only this thread uses the folded rows. A fold that was
    // stopped leaves UINT64_MAX, so it is never taken for a finished one.
    if (s.foldedGeneration != rows) {
      s.folded = TFoldedRows::Fold(source.count, source.text, rowsGone, s.foldThreads);
      s.foldedGeneration = s.folded ? rows : UINT64_MAX;
    }
    if (s.folded && order) {
      if (std::optional<std::vector<int>> indexes =
              OrderRows(*s.folded, order->groups, order->order, order->lengths, rowsGone)) {
        HandOver<std::vector<int>>(
            receiver_,
            [shared, rows, orderGeneration] {
              std::lock_guard check(shared->mutex);
              return shared->rowsGeneration == rows && shared->orderGeneration == orderGeneration;
            },
            std::move(order->ordered), std::move(*indexes));
      }
    }
    // Comes after the order, so a query taken in the same round waits for the sort.
    if (s.folded && query) {
      if (std::optional<std::vector<bool>> matches =
              MatchRows(*s.folded, query->words, queryGone)) {
        HandOver<std::vector<bool>>(
            receiver_,
            [shared, rows, queryGeneration] {
              std::lock_guard check(shared->mutex);
              return shared->rowsGeneration == rows && shared->queryGeneration == queryGeneration;
            },
            std::move(query->found), std::move(*matches));
      }
    }
    lock.lock();
  }
}
