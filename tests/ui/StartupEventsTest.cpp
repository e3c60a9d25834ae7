// What the window lets run while start-up and shutdown wait for the
// credential store: nothing. The real store is used.
#include <QTimer>

#include "tests/ui/MainFormFixture.h"

namespace {

using StartupEventsTest = MainFormTest;

// Posted calls and due timers wait for the event loop: none may run in the
// middle of start-up or shutdown, even while the window waits for the store.
TEST_F(StartupEventsTest, NoHandlerRunsInsideStartupOrShutdown) {
  WriteSettings("[System]\r\nHost=\r\nUsername=user\r\nPassword=p\r\n");
  struct Ran {
    bool posted = false;
    bool timer = false;
  };
  auto ran = std::make_shared<Ran>();
  const auto post = [ran] {
    *ran = {};
    QMetaObject::invokeMethod(
        qApp, [ran] { ran->posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, qApp, [ran] { ran->timer = true; });
  };

  post();
  Start();  // reads the store
  EXPECT_FALSE(ran->posted) << "a posted call ran during start-up";
  EXPECT_FALSE(ran->timer) << "a timer ran during start-up";
  ASSERT_TRUE(WaitUntil([&] { return ran->posted && ran->timer; }));

  post();
  Stop();  // writes the store
  EXPECT_FALSE(ran->posted) << "a posted call ran during shutdown";
  EXPECT_FALSE(ran->timer) << "a timer ran during shutdown";
  ASSERT_TRUE(WaitUntil([&] { return ran->posted && ran->timer; }));
}

}  // namespace
