#pragma once

#include <atomic>
#include <functional>
#include <memory>

// A handle on a worker's terminate flag. The window keeps these instead of
// raw pointers: the flag outlives the worker, so terminating a worker that
// has meanwhile ended touches no freed memory.
class TThreadRef {
 public:
  TThreadRef() = default;
  explicit TThreadRef(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

  void Terminate() const {
    if (flag_) flag_->store(true);
  }
  [[nodiscard]] bool Terminated() const { return flag_ && flag_->load(); }
  explicit operator bool() const { return flag_ != nullptr; }
  friend bool operator==(const TThreadRef& a, const TThreadRef& b) { return a.flag_ == b.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The worker thread primitive. A worker is made on the UI thread and its
// thread begins only when StartThread is called on the fully constructed
// object. `Execute` runs once on the worker's own thread; when it returns or
// raises, the worker deletes itself. Nobody else deletes a worker and nobody
// waits for one.
class TThread {
 public:
  virtual ~TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Sets the flag and nothing else: no call is interrupted, nothing waits.
  void Terminate() { terminated_->store(true); }
  [[nodiscard]] bool Terminated() const { return terminated_->load(); }
  [[nodiscard]] TThreadRef Ref() const { return TThreadRef(terminated_); }

  // Begins the worker's thread. A worker already terminated by then skips
  // `Execute` and ends at once.
  void Start();

 protected:
  TThread() = default;
  virtual void Execute() = 0;

  // Runs `step` on the UI thread between the handling of UI events and
  // blocks until it has returned; an exception it raises is raised here.
  // When the UI has gone for good, nothing runs and this returns false.
  bool Synchronize(const std::function<void()>& step);

 private:
  void Run();
  std::shared_ptr<std::atomic<bool>> terminated_ = std::make_shared<std::atomic<bool>>(false);
};

// Starts a worker right after its construction and returns a handle on it.
template <class T>
TThreadRef StartThread(T* worker) {
  TThreadRef ref = worker->Ref();
  worker->Start();
  return ref;
}

// The UI thread's side of Synchronize. Install once on the UI thread after
// the application object exists; it is shut down with the application, and
// steps still waiting then are dropped, so a worker that outlives the event
// loop never runs anything on a UI that is gone.
namespace UiQueue {
void Install();
void Shutdown();
}  // namespace UiQueue
