// The position bar and the seek buttons: the clock that moves the bar, and
// the restarts that a seek sends to the server.
#include <QTest>
#include <QTimer>

#include "app/MouseButtons.h"
#include "tests/ui/PlaybackFixture.h"
#include "tests/ui/SliderDrag.h"
#include "widgets/FindBar.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

class SeekingTest : public PlaybackTest {
 protected:
  // The File page with file row 2 selected and a bar of `maximum` seconds,
  // as a start from the beginning leaves it; no player runs.
  TMainForm& StartWithFile(int maximum) {
    tick_ = [this] { return now_; };
    TMainForm& f = StartOn(0);
    C().ListBox1->SetItemIndex(2);
    C().TrackBar1->setMaximum(maximum);
    return f;
  }
  // The player started from `from` seconds at `tick`.
  void StartedAt(TMainForm& f, uint32_t tick, int32_t from) {
    now_ = tick;
    f.Session().playback.Clock().SetStart(from);
    f.Session().playback.Clock().StartCounting();
  }
  // The restarts sent since `before`: the start time of each file start.
  Strings Restarts(size_t before) const {
    Strings starts;
    for (const std::string& t : TargetsAfter(before)) {
      if (t.rfind("/PlayFile?", 0) == 0) starts.push_back(t.substr(t.find("starttime=") + 10));
    }
    return starts;
  }
  void DragToTheMiddleAndRelease(TMainForm& f);
  uint32_t now_ = 0;  // the tick the window's clock reads
};

TEST_F(SeekingTest, ClockMovesTheBarAcrossTheTickWrap) {
  struct Case {
    uint32_t startTick, now;
    int32_t startTime;
    int maximum, before, after;
  };
  const Case cases[] = {
      {1000, 11999, 0, 3600, 0, 10},               // whole seconds only
      {0xFFFFF000u, 0x00002000u, 0, 3600, 0, 12},  // 0x3000 ms across the wrap
      {0, 5000, 100, 3600, 0, 105},
      {0, 10000, -50, 3600, 7, 0},   // below the start: the bar shows 0
      {0, 10000, 3595, 3600, 7, 7},  // past the end: the bar stays
      {0, 10000, 0, 0, 0, 0},        // a live channel never moves
  };
  TMainForm& f = StartWithFile(3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startTick) + "→" + std::to_string(c.now));
    C().TrackBar1->setMaximum(c.maximum);
    f.Session().playback.SetTrackPosition(c.before);
    StartedAt(f, c.startTick, c.startTime);
    now_ = c.now;
    f.Timer2Timer();
    EXPECT_EQ(C().TrackBar1->value(), c.after);
    EXPECT_FALSE(f.Session().playback.Seeking()) << "the clock's moves are not the user's";
  }
  // While the user drags, the clock leaves the bar alone.
  C().TrackBar1->setMaximum(3600);
  C().TrackBar1->setValue(3);  // the user's move
  ASSERT_TRUE(f.Session().playback.Seeking());
  now_ = 60000;
  f.Timer2Timer();
  EXPECT_EQ(C().TrackBar1->value(), 3);
}

TEST_F(SeekingTest, ButtonsAddTheirSecondsToTheElapsedPosition) {
  TMainForm& f = StartWithFile(3600);
  const std::pair<int, const char*> cases[] = {{0, "-50"}, {1, "-20"}, {2, "-5"}, {3, "25"},
                                               {4, "40"},  {5, "70"},  {9, "70"}};
  for (const auto& [tag, start] : cases) {
    SCOPED_TRACE(tag);
    StartedAt(f, 5000, 0);
    now_ = 15500;  // ten seconds in
    const size_t before = server_.Requests().size();
    f.ButtonClick(tag);
    WaitIdle();
    EXPECT_EQ(Restarts(before), Strings{start});
    // Only the file start: a restart from an offset asks no length.
    EXPECT_EQ(TargetsAfter(before).front().rfind("/PlayFile?file=2&quality=0&", 0), 0u);
    EXPECT_EQ(f.Session().playback.StartTime(), std::stoi(start));
    EXPECT_EQ(C().TrackBar1->maximum(), 3600) << "the bar waits for the new stream";
  }
}

// A seek from a row among the find box's matches, in another order, names
// the row's place in the server's list, not its place on screen.
TEST_F(SeekingTest, ASeekAmongMatchesNamesTheServersIndex) {
  TMainForm& f = StartWithFile(3600);
  TListBox* files = C().ListBox1;
  f.Session().finding.SetFileOrder(TRowOrder::Length);
  f.Session().finding.FindBarOf(files)->Open("REC");
  ASSERT_TRUE(WaitUntil([&] { return files->ShownCount() == 2; }));
  files->SetItemIndex(3);
  ASSERT_EQ(files->ShownOf(3), 1);
  StartedAt(f, 5000, 0);
  now_ = 15500;
  const size_t before = server_.Requests().size();
  f.ButtonClick(3);
  WaitIdle();
  // The order by length asks the server for lengths on a connection of its
  // own meanwhile; only the file starts count here.
  Strings starts;
  for (const std::string& t : TargetsAfter(before)) {
    if (t.rfind("/PlayFile?", 0) == 0) starts.push_back(t);
  }
  EXPECT_EQ(starts, Strings{"/PlayFile?file=3&quality=0&starttime=25"});
}

TEST_F(SeekingTest, NothingSeeksWhileALiveChannelPlays) {
  TMainForm& f = StartWithFile(0);
  const size_t before = server_.Requests().size();
  for (int tag = 0; tag < 6; ++tag) f.ButtonClick(tag);
  C().TrackBar1->setValue(5);  // a maximum of 0 keeps it at 0 anyway
  f.TrackBar1Change();
  Pump(milliseconds(100));
  EXPECT_FALSE(f.Session().playback.Seeking());
  EXPECT_EQ(f.Session().playback.StartTime(), 0);
  EXPECT_TRUE(TargetsAfter(before).empty());
}

TEST_F(SeekingTest, KeyboardChangeRestartsAtOnce) {
  TMainForm& f = StartWithFile(3600);
  f.Session().playback.SetTrackPosition(100);
  const size_t before = server_.Requests().size();
  QTest::keyClick(C().TrackBar1, Qt::Key_PageUp);  // page step
  ASSERT_TRUE(WaitUntil([&] { return !Restarts(before).empty(); }));
  EXPECT_EQ(Restarts(before), Strings{std::to_string(C().TrackBar1->value())});
  EXPECT_NE(C().TrackBar1->value(), 100);
  EXPECT_FALSE(f.Session().playback.Seeking());
}

// Drags the bar's handle to its middle with the primary button (which Qt
// calls the left one, swapped or not), checks that nothing restarts while the
// button is down, releases it and checks the one restart from there.
void SeekingTest::DragToTheMiddleAndRelease(TMainForm& f) {
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QSlider* bar = C().TrackBar1;
  TSliderDrag drag(f, *bar);
  const size_t before = server_.Requests().size();

  drag.Press();
  drag.MoveTo(bar->width() / 2);
  Pump(milliseconds(200));
  EXPECT_TRUE(f.Session().playback.Seeking()) << "the drag is under way";
  EXPECT_TRUE(Restarts(before).empty()) << "nothing restarts while the button is down";
  const uint32_t tickBefore = now_;
  now_ += 5000;
  const int dragged = bar->value();
  f.Timer2Timer();
  EXPECT_EQ(bar->value(), dragged) << "the clock leaves a dragged bar alone";
  now_ = tickBefore;

  drag.Release();
  ASSERT_TRUE(WaitUntil([&] { return !Restarts(before).empty(); }));
  Pump(milliseconds(200));
  EXPECT_GT(bar->value(), 20);
  EXPECT_EQ(Restarts(before), Strings{std::to_string(bar->value())});
  EXPECT_FALSE(f.Session().playback.Seeking());
}

TEST_F(SeekingTest, MouseDragRestartsOnceAtTheReleaseFromTheReleasedPosition) {
  TMainForm& f = StartWithFile(100);
  EXPECT_EQ(f.Session().playback.MouseButton(), 1);
  DragToTheMiddleAndRelease(f);
}

#ifdef _WIN32
// A left-handed user's system: the physical right button is the primary one.
struct SwappedButtons {
  SwappedButtons() : wasSwapped(SwapMouseButton(TRUE)) {}
  ~SwappedButtons() { SwapMouseButton(wasSwapped); }
  BOOL wasSwapped;
};

TEST_F(SeekingTest, WithSwappedButtonsTheDragStillEndsAtTheRelease) {
  SwappedButtons swapped;
  TMainForm& f = StartWithFile(100);
  EXPECT_EQ(f.Session().playback.MouseButton(), 2) << "the physical right button";
  DragToTheMiddleAndRelease(f);
}
#endif

TEST(SeekingMouseButtonKeysTest, AreNamedAsQtNamesThem) {
  struct Case {
    int32_t key;
    bool swapped;
    Qt::MouseButton qt;
  };
  const Case cases[] = {
      {kLeftButtonKey, false, Qt::LeftButton},
      {kRightButtonKey, false, Qt::RightButton},
      {kRightButtonKey, true, Qt::LeftButton},
      {kLeftButtonKey, true, Qt::RightButton},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtButtonOfKey(c.key, c.swapped), c.qt) << c.key << (c.swapped ? " swapped" : "");
  }
  EXPECT_EQ(PrimaryButtonKey(false), kLeftButtonKey);
  EXPECT_EQ(PrimaryButtonKey(true), kRightButtonKey);
}

TEST_F(SeekingTest, IdleHookDoesNothingWithoutADrag) {
  TMainForm& f = StartWithFile(3600);
  const size_t before = server_.Requests().size();
  for (int i = 0; i < 100; ++i) f.ApplicationEvents1Idle();
  EXPECT_TRUE(TargetsAfter(before).empty());
}

}  // namespace
