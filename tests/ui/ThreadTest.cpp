// The worker thread primitive: start after construction, Execute once,
// Terminate only flags, a terminated worker skips Execute, Synchronize runs on
// the UI thread and carries exceptions back, the worker deletes itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/MainFrm.h"
#include "support/Thread.h"
#include "support/UiThread.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// What a probe worker saw; shared with the test, which outlives nothing.
struct Record {
  // A count, not a flag, so that a second run would show.
  std::atomic<int> executed{0};
  std::atomic<bool> destroyed{false};
  // Tells three outcomes apart: -1 if Execute never ran, 0 if it ran before the constructor had
  // set the value, 42 if it ran after.
  std::atomic<int> valueSeen{-1};
  std::atomic<bool> stepOnUiThread{false};
  std::atomic<bool> stepFinishedBeforeReturn{false};
  std::atomic<bool> synchronized{false};
  std::atomic<bool> terminatedSeen{false};
  std::atomic<bool> release{false};  // lets a blocked Execute go on
  // A plain string needs no lock here: the worker writes it before its destructor sets the atomic
  // destroyed, and the test reads it only after seeing that flag.
  std::string caught;
  // Set by the last statement of Execute, so it stays false while the worker is blocked, and for
  // good if Execute is skipped or left by an exception.
  std::atomic<bool> done{false};
};

// One worker for all the tests: the mode picks what Execute does, and what it sees goes into the
// shared Record. The probe deletes itself, so a test looks only at the Record or the handle, never
// at the probe.
class TProbe : public TThread {
 public:
  enum class Mode { Plain, Synchronize, Throwing, WaitForRelease, ThrowInExecute };

  // The pause gives a thread started too early time to read value_ while it is still 0. With
  // terminateAtOnce the flag is set before construction ends, so before the thread may begin.
  TProbe(std::shared_ptr<Record> record, Mode mode, bool terminateAtOnce = false)
      : record_(std::move(record)), mode_(mode) {
    // Set late in construction: the thread must still see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    value_ = 42;
    if (terminateAtOnce) Terminate();
  }
  // The base class destructor still has to run after this, so a test that sees the flag cannot yet
  // take the worker as completely gone.
  ~TProbe() override { record_->destroyed = true; }

 protected:
  void Execute() override {
    record_->executed++;
    record_->valueSeen = value_;
    switch (mode_) {
      case Mode::Plain:
        break;
      case Mode::Synchronize: {
        // The step writes to this local by reference, which holds only because Synchronize does
        // not return while the step can still run. A step that was dropped must never run later,
        // when this stack frame is gone.
        bool stepDone = false;
        const TSynchronized answer = Synchronize([&] {
          record_->stepOnUiThread = QThread::currentThread() == qApp->thread();
          // Makes an early return visible: if Synchronize did not wait, stepDone would still be
          // false when it is copied below.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          stepDone = true;
        });
        record_->synchronized = answer == TSynchronized::Ran;
        record_->stepFinishedBeforeReturn = stepDone;
        break;
      }
      case Mode::Throwing:
        try {
          Synchronize([] { throw std::runtime_error("from the UI thread"); });
        } catch (const std::runtime_error& e) {
          record_->caught = e.what();
        }
        break;
      case Mode::WaitForRelease:
        while (!record_->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read only after the release, so a Terminate made while the worker was blocked is seen.
        record_->terminatedSeen = Terminated();
        break;
      case Mode::ThrowInExecute:
        throw std::runtime_error("escapes Execute");
    }
    record_->done = true;
  }

 private:
  std::shared_ptr<Record> record_;
  Mode mode_;
  int value_ = 0;
};

TEST(ThreadPrimitiveTest, StartsAfterConstructionRunsOnceAndDeletesItself) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::Plain);
  // The flag comes last in the worker's life, so the counts below are final. Waiting also runs the
  // event loop, which Synchronize needs in the other tests.
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_EQ(record->executed, 1);
  EXPECT_EQ(record->valueSeen, 42);
}

TEST(ThreadPrimitiveTest, TerminatedBeforeItsThreadBeginsSkipsExecute) {
  auto record = std::make_shared<Record>();
  const TThreadRef ref = StartThread<TProbe>(record, TProbe::Mode::Plain, true);
  // Skipping Execute must not skip the deletion. The handle is asked after this wait, so it
  // answers for a worker that no longer exists.
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_EQ(record->executed, 0);
  EXPECT_TRUE(ref.Terminated());
}

TEST(ThreadPrimitiveTest, AThreadThatCannotStartDeletesTheWorkerAndGivesNoHandle) {
  auto record = std::make_shared<Record>();
  TLogCapture log;
  // Workers of earlier tests may still be finishing, as destroyed is set before their base
  // destructor runs. The count has to start at 0 for the check below to mean anything.
  ASSERT_TRUE(WaitUntil([] { return TThread::LiveWorkers() == 0; }));
  // Fails a single launch; the second start at the end of the test shows that it does not last.
  ThreadTesting::FailNextLaunch();
  const TThreadRef ref = StartThread<TProbe>(record, TProbe::Mode::Plain);
  EXPECT_FALSE(ref);
  EXPECT_EQ(TThread::LiveWorkers(), 0) << "a worker that never ran is not counted off";
  // Checked without a wait: the release happens inside StartThread, before it returns.
  EXPECT_TRUE(record->destroyed) << "the worker is released at once";
  EXPECT_EQ(record->executed, 0);
  // Logged once, where it happened, with the system's reason.
  const QString reason = QString::fromStdString(
      std::make_error_code(std::errc::resource_unavailable_try_again).message());
  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains(reason)) << lines[0].toStdString();
  // The next start is not affected.
  auto next = std::make_shared<Record>();
  EXPECT_TRUE(StartThread<TProbe>(next, TProbe::Mode::Plain));
  ASSERT_TRUE(WaitUntil([&] { return next->destroyed.load(); }));
  EXPECT_EQ(next->executed, 1);
}

TEST(ThreadPrimitiveTest, TerminateOnlySetsTheFlag) {
  auto record = std::make_shared<Record>();
  TThreadRef ref = StartThread<TProbe>(record, TProbe::Mode::WaitForRelease);
  // Without this wait, Terminate could come before the thread begins, and Execute would be skipped
  // instead of blocked.
  ASSERT_TRUE(WaitUntil([&] { return record->executed.load() == 1; }));
  ref.Terminate();
  EXPECT_TRUE(ref.Terminated());
  Pump(std::chrono::milliseconds(50));
  EXPECT_FALSE(record->destroyed) << "terminating must not end the worker";
  record->release = true;
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_TRUE(record->done);
  EXPECT_TRUE(record->terminatedSeen);
  // The handle stays usable after the worker has gone.
  ref.Terminate();
  EXPECT_TRUE(ref.Terminated());
}

TEST(ThreadPrimitiveTest, SynchronizeRunsOnTheUiThreadAndBlocksTheWorker) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::Synchronize);
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_TRUE(record->synchronized);
  EXPECT_TRUE(record->stepOnUiThread);
  EXPECT_TRUE(record->stepFinishedBeforeReturn);
}

TEST(ThreadPrimitiveTest, SynchronizeWaitsForTheEventLoop) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::Synchronize);
  // Without event processing the step cannot run, so the worker stays blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pause above is a plain sleep because Pump would run the event loop and let the step
  // through.
  EXPECT_FALSE(record->done);
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_TRUE(record->stepOnUiThread);
}

TEST(ThreadPrimitiveTest, ExceptionOfTheStepIsRaisedInTheWorker) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::Throwing);
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  EXPECT_EQ(record->caught, "from the UI thread");
}

TEST(ThreadPrimitiveTest, ExceptionEscapingExecuteStillDeletesTheWorker) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::ThrowInExecute);
  ASSERT_TRUE(WaitUntil([&] { return record->destroyed.load(); }));
  // The count is raised before the throw and done would be set after it, so 1 and false place the
  // exception inside Execute. Leaving the thread function uncaught, it would have ended the whole
  // process.
  EXPECT_EQ(record->executed, 1);
  EXPECT_FALSE(record->done);
}

TEST(ThreadPrimitiveTest, StepsStillWaitingWhenTheUiGoesAreDropped) {
  auto record = std::make_shared<Record>();
  StartThread<TProbe>(record, TProbe::Mode::Synchronize);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker now waits
  UiQueue::Shutdown();
  // The worker is released without its step having run, and ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A plain sleep loop instead of WaitUntil, whose event loop could deliver the queued step and
  // hide whether Shutdown itself frees the worker.
  while (!record->destroyed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(record->destroyed);
  EXPECT_FALSE(record->synchronized);
  Pump(std::chrono::milliseconds(50));  // the queued call, if delivered, must do nothing
  EXPECT_FALSE(record->stepOnUiThread);
  // Puts the queue back for the tests that run later in this process.
  UiQueue::Install();
}

// The thread rule checks itself: a widget change off the UI thread stops a
// build with assertions, naming the function.
TEST(ThreadUiRuleTest, AWidgetChangeOffTheUiThreadStopsAnAssertingBuild) {
  EXPECT_TRUE(OnUiThread());
  // Starts as true, so the false expected below can come only from the other thread; join makes it
  // readable here.
  bool onUi = true;
  std::thread([&] { onUi = OnUiThread(); }).join();
  EXPECT_FALSE(onUi);
#ifdef QT_NO_DEBUG
  GTEST_SKIP() << "checked in builds with assertions (Debug, the sanitizer run)";
#else
  // The "threadsafe" style runs the test binary anew for the child instead of going on from a bare
  // fork, which matters in a process that has had other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to die inside the statement with this text on its error output; if the thread
  // ends normally, the test fails.
  EXPECT_DEATH(std::thread([] { TStatusBar::SetHourglass(true); }).join(),
               "SetHourglass runs off the UI thread");
#endif
}

}  // namespace
