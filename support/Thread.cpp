#include "support/Thread.h"

#include <QCoreApplication>
#include <QObject>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/Log.h"
#include "support/UiThread.h"

namespace {

struct Step {
  enum class State { Pending, Done, Dropped };
  std::function<void()> fn;
  std::exception_ptr error;
  State state = State::Pending;
};

// Shared by the UI thread and every worker. Allocated once and never freed:
// detached workers may still use it while the process exits.
struct QueueState {
  std::mutex mutex;
  std::condition_variable done;
  QObject* target = nullptr;  // lives on the UI thread; null once shut down
  std::vector<std::shared_ptr<Step>> pending;
};

QueueState& Queue() {
  static QueueState* state = new QueueState;
  return *state;
}

// Runs on the UI thread, from the event loop.
void RunStep(const std::shared_ptr<Step>& step) {
  QueueState& q = Queue();
  {
    std::lock_guard lock(q.mutex);
    if (step->state != Step::State::Pending) return;
    std::erase(q.pending, step);
  }
  ASSERT_UI_THREAD();
  std::exception_ptr error;
  try {
    step->fn();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(q.mutex);
  step->error = error;
  step->state = Step::State::Done;
  q.done.notify_all();
}

class QueueTarget : public QObject {
 public:
  using QObject::QObject;
  ~QueueTarget() override { UiQueue::Shutdown(); }
};

}  // namespace

void UiQueue::Install() {
  QueueState& q = Queue();
  std::lock_guard lock(q.mutex);
  if (q.target) return;
  q.target = new QueueTarget(QCoreApplication::instance());
}

void UiQueue::Shutdown() {
  QueueState& q = Queue();
  std::lock_guard lock(q.mutex);
  q.target = nullptr;
  for (auto& step : q.pending) step->state = Step::State::Dropped;
  q.pending.clear();
  q.done.notify_all();
}

TThread::TSynchronized TThread::Synchronize(const std::function<void()>& fn) {
  QueueState& q = Queue();
  auto step = std::make_shared<Step>();
  step->fn = fn;
  std::unique_lock lock(q.mutex);
  if (!q.target) return TSynchronized::UiGone;
  q.pending.push_back(step);
  // Posting under the lock keeps the target alive until the event is queued;
  // an event still queued when the target dies is discarded with it.
  QMetaObject::invokeMethod(
      q.target, [step] { RunStep(step); }, Qt::QueuedConnection);
  q.done.wait(lock, [&] { return step->state != Step::State::Pending; });
  if (step->state == Step::State::Dropped) return TSynchronized::UiGone;
  if (step->error) std::rethrow_exception(step->error);
  return TSynchronized::Ran;
}

namespace {
std::atomic<bool> failNextLaunch{false};
std::atomic<int> liveWorkers{0};
}  // namespace

int TThread::LiveWorkers() {
  return liveWorkers.load();
}

void ThreadTesting::FailNextLaunch() {
  failNextLaunch = true;
}

TThreadRef TThread::Launch(TThread* worker) {
  TThreadRef ref = worker->Ref();
  bool counted = false;  // a launch that fails before the count leaves it alone
  try {
    if (failNextLaunch.exchange(false)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++liveWorkers;
    counted = true;
    std::thread([worker] {
      worker->Run();
      --liveWorkers;
    }).detach();
  } catch (...) {
    if (counted) --liveWorkers;
    qCWarning(lcTavelin) << "a worker thread could not be started:" << CurrentExceptionText();
    delete worker;
    return {};
  }
  return ref;
}

void TThread::Run() {
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      // A worker ends quietly whatever went wrong.
      qCWarning(lcTavelin) << "a worker ended with an error:" << CurrentExceptionText();
    }
  }
  delete this;
}
