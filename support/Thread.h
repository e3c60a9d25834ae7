#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// A worker's terminate flag, with the moment it was first set.
class TTerminateFlag {
 public:
  void Set() {
    int64_t unset = 0;
    setAt_.compare_exchange_strong(unset, std::max<int64_t>(1, Now()));
  }
  [[nodiscard]] bool IsSet() const { return setAt_.load() != 0; }
  // How long ago it was first set; zero while it is not.
  [[nodiscard]] std::chrono::steady_clock::duration SetFor() const {
    const int64_t setAt = setAt_.load();
    if (setAt == 0) return {};
    return std::chrono::steady_clock::duration(Now() - setAt);
  }

 private:
  static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  std::atomic<int64_t> setAt_{0};  // the moment it was first set; 0 while it is not
};

// A handle on a worker's terminate flag. The window keeps these instead of
// raw pointers: the flag outlives the worker, so terminating a worker that
// has meanwhile ended touches no freed memory.
class TThreadRef {
 public:
  TThreadRef() = default;
  explicit TThreadRef(std::shared_ptr<TTerminateFlag> flag) : flag_(std::move(flag)) {}

  void Terminate() const {
    if (flag_) flag_->Set();
  }
  [[nodiscard]] bool Terminated() const { return flag_ && flag_->IsSet(); }
  explicit operator bool() const { return flag_ != nullptr; }
  friend bool operator==(const TThreadRef& a, const TThreadRef& b) { return a.flag_ == b.flag_; }

 private:
  std::shared_ptr<TTerminateFlag> flag_;
};

// The worker thread primitive. Workers are made on the heap and started by
// `StartThread` only, after their whole construction. `Execute` runs once on
// the worker's own thread; when it returns or raises, the worker deletes
// itself. Nobody else deletes a worker and nobody waits for one.
class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Sets the flag and nothing else: no call is interrupted, nothing waits.
  void Terminate() { terminated_->Set(); }
  [[nodiscard]] bool Terminated() const { return terminated_->IsSet(); }
  // How long ago the worker was terminated; zero while it is not.
  [[nodiscard]] std::chrono::steady_clock::duration TerminatedFor() const {
    return terminated_->SetFor();
  }
  [[nodiscard]] TThreadRef Ref() const { return TThreadRef(terminated_); }

  // Begins the thread of a fully constructed worker and gives up ownership
  // of it. A worker already terminated by then skips `Execute` and ends at
  // once. When no thread can be made, the failure is logged here with the
  // system's reason, the worker is deleted at once (its resources released,
  // nothing of it runs) and the handle is empty: callers need not log it,
  // only look at the handle.
  static TThreadRef Launch(TThread* worker);
  // How many workers' threads have not ended yet.
  [[nodiscard]] static int LiveWorkers();

 protected:
  TThread() = default;
  // Protected: a worker lives on the heap and deletes itself.
  virtual ~TThread() = default;
  virtual void Execute() = 0;

  // What became of a step handed to Synchronize.
  enum class TSynchronized {
    Ran,     // the step ran on the UI thread
    UiGone,  // the UI has gone for good: nothing ran, nobody is left to report to
  };
  // Runs `step` on the UI thread between the handling of UI events and
  // blocks until it has returned; an exception it raises is raised here.
  // When the UI has gone for good, nothing runs and the answer is UiGone:
  // no failure, only the end of the window the worker worked for.
  TSynchronized Synchronize(const std::function<void()>& step);

 private:
  void Run();
  std::shared_ptr<TTerminateFlag> terminated_ = std::make_shared<TTerminateFlag>();
};

// The one way to make and start a worker: on the heap, started right after
// its construction. Returns a handle on its terminate flag, empty when no
// thread could be made (see Launch).
template <class T, class... Args>
TThreadRef StartThread(Args&&... args) {
  return TThread::Launch(new T(std::forward<Args>(args)...));
}

// For tests: the next Launch fails as if the system had no thread to give.
namespace ThreadTesting {
void FailNextLaunch();
}  // namespace ThreadTesting

// The UI thread's side of Synchronize. Install once on the UI thread after
// the application object exists; it is shut down with the application, and
// steps still waiting then are dropped, so a worker that outlives the event
// loop never runs anything on a UI that is gone.
namespace UiQueue {
void Install();
void Shutdown();
}  // namespace UiQueue
