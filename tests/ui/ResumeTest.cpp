// Resume positions and watched marks through the real window: a recording
// stopped partway starts again 5 s before where it was left, one played to
// its end starts at 0, a new window still knows, another server does not,
// and a bad state file is kept aside.
#include <QAccessible>
#include <QFile>
#include <QTest>

#include "app/Resume.h"
#include "tests/ui/PlaybackFixture.h"

namespace {

using Strings = std::vector<std::string>;

class ResumeTest : public PlaybackTest {
 protected:
  void SetUp() override {
    // What the stand-in answers when asked how far it played.
    timeFile_ = dir_.filePath("played-seconds");
    WriteBytes(timeFile_, "0\n");
    qputenv("TAVELIN_STANDIN_TIME_FILE", timeFile_.toLocal8Bit());
    PlaybackTest::SetUp();
    tick_ = [this] { return now_; };
    // Every start of the recording is answered, from wherever it starts.
    server_.Serve("/GetFileLength?file=3", Action::Ok("1200"));
    server_.SetHandler([this](const TScriptedServer::Request& r) {
      if (r.Target().rfind("/PlayFile?", 0) == 0) return Action::Ok("OK");
      return server_.Served(r.Target());
    });
  }

  // The user picks row `row`: 2 is "rec1.ts" (3600 s), 3 "rec2.ts" (1200 s).
  // Returns the starttime its PlayFile request carried, once its player runs.
  std::string PickRecording(size_t players, int row = 2) {
    const size_t before = server_.Requests().size();
    Pick(C().ListBox1, row);
    auto player = WaitForPlayer(players);
    EXPECT_TRUE(player && player->readyPort);
    WaitIdle();
    NewPlayer();
    for (const std::string& t : TargetsAfter(before)) {
      if (t.rfind("/PlayFile?", 0) == 0) return t.substr(t.find("starttime=") + 10);
    }
    return "none";
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    qunsetenv("TAVELIN_STANDIN_TIME_FILE");
  }

  // The recording plays for `seconds`, by the window's clock and by the player's.
  void PlaysFor(int seconds) { PlaysFor(seconds, seconds); }
  void PlaysFor(int byClock, int byPlayer) {
    now_ += uint32_t(byClock) * 1000u;
    played_ += byPlayer;
    WriteBytes(timeFile_, std::to_string(played_) + "\n");
  }
  // A new player has played nothing yet.
  void NewPlayer() {
    played_ = 0;
    WriteBytes(timeFile_, "0\n");
  }

  [[nodiscard]] QString StatePath() const { return dir_.filePath("TavelinClient-state.json"); }

  uint32_t now_ = 1000;
  QString timeFile_;
  int played_ = 0;
};

TEST_F(ResumeTest, APickStartsWhereTheLastStopLeftTheRecording) {
  struct Case {
    int row;                // 2: 3600 s long, 3: 1200 s
    int played;             // seconds from the start before the next pick stops it
    const char* nextStart;  // where the pick after that starts
  };
  const Case cases[] = {
      {2, 59, "0"},       // under a minute: from the start
      {2, 60, "55"},      // five seconds before where it was left
      {2, 3240, "3235"},  // exactly 90 %: still kept
      {2, 3241, "0"},     // past 90 %: watched, from the start
      {2, 1000, "995"},   // a watched recording stopped partway is kept again
      {3, 1019, "1014"},  // 181 s before the end (and under 90 %): kept
      {3, 1020, "0"},     // within 3 min of the end: watched
  };
  StartOn(0);
  size_t players = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + ": " + std::to_string(c.played));
    // From the start, whatever was kept.
    C().ListBox1->SetItemIndex(c.row);
    S().playback.PlayRecording(c.row, {{}, c.row == 2 ? "rec1.ts" : "rec2.ts"}, true);
    ASSERT_TRUE(WaitForPlayer(++players));
    WaitIdle();
    NewPlayer();
    PlaysFor(c.played);
    EXPECT_EQ(PickRecording(++players, c.row), c.nextStart);
    if (std::string(c.nextStart) != "0") {
      EXPECT_EQ(C().TrackBar1->value(), std::stoi(c.nextStart)) << "the bar starts there";
      EXPECT_EQ(C().TrackBar1->maximum(), c.row == 2 ? 3600 : 1200);
    }
  }
}

TEST_F(ResumeTest, TheStatusSaysWhereTheStreamResumes) {
  StartOn(0);
  PickRecording(1);
  PlaysFor(754 + 5);
  // The resumed start's status shows until the stream is there.
  server_.Serve("/GetStreamURL", Action::Ok(""));
  Pick(C().ListBox1, 2);
  EXPECT_TRUE(WaitUntil([&] { return S().status.Text() == "続きから 12:34"; }));
}

TEST_F(ResumeTest, ThePlayersOwnTimeWinsAndTheClockStandsInWhenItSaysNothing) {
  StartOn(0);
  PickRecording(1);
  PlaysFor(400, 300);  // the stream stalled: the player played less than the clock ran
  EXPECT_EQ(PickRecording(2), "295");
  PlaysFor(500, 0);
  WriteBytes(timeFile_, "");  // a player that does not say
  EXPECT_EQ(PickRecording(3), "790") << "295 + 500 by the clock, 5 s before";
}

TEST_F(ResumeTest, ASeekMovesThePositionWithoutAStop) {
  StartOn(0);
  EXPECT_EQ(PickRecording(1), "0");
  PlaysFor(100);
  form_->ButtonClick(5);  // +60: restarts at 160
  ASSERT_TRUE(WaitForPlayer(2));
  WaitIdle();
  NewPlayer();
  PlaysFor(40);
  EXPECT_EQ(PickRecording(3), "195") << "200 s reached, 5 s before";
}

TEST_F(ResumeTest, ANewWindowKnowsAndAnotherServerDoesNot) {
  StartOn(0);
  PickRecording(1);
  PlaysFor(600);
  Stop();  // the window's end stops the recording
  ASSERT_TRUE(QFile::exists(StatePath()));
  StartOn(0);
  EXPECT_EQ(PickRecording(2), "595");
  PlaysFor(10);
  Stop();
  // Another server with a recording of the same name and length.
  TScriptedServer other;
  other.AnswerByTarget({
      {"/GetFileList?dir=-1", Action::Ok("..\f/sub\frec1.ts\frec2.ts")},
      {"/GetFileLength?file=2", Action::Ok("3600")},
      {"/PlayFile?file=2&quality=0&starttime=0", Action::Ok("OK")},
      {"/GetStreamURL", Action::Ok(StreamUrl())},
  });
  StartWith(other.Port(), rcPort_, 0, false);
  Pick(C().ListBox1, 2);
  ASSERT_TRUE(WaitForPlayer(3));
  WaitIdle();
  EXPECT_EQ(other.Count("/PlayFile?file=2&quality=0&starttime=0"), 1);
}

TEST_F(ResumeTest, ABadStateFileIsKeptAsideAndNothingResumes) {
  WriteBytes(StatePath(), "{\"version\": 1, \"recordings\": [");
  StartOn(0);
  EXPECT_EQ(PickRecording(1), "0");
  EXPECT_TRUE(QFile::exists(StatePath() + ".bad"));
  PlaysFor(300);
  Stop();
  // The stop after it wrote a good file, the bad one stays aside.
  EXPECT_EQ(ReadBytes(StatePath() + ".bad"), "{\"version\": 1, \"recordings\": [");
  StartOn(0);
  EXPECT_EQ(PickRecording(2), "295");
}

}  // namespace

namespace {

// What a screen reader reads of row `row` of `list`.
QString SpokenRow(TListBox* list, int row) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
  QAccessibleInterface* item = a ? a->child(row) : nullptr;
  return item ? item->text(QAccessible::Name) : QString();
}

TEST_F(ResumeTest, ANewWindowsRowsShowTheirMarksBeforeAnyPick) {
  StartOn(0);
  PickRecording(1);
  PlaysFor(600);
  Stop();
  // The new window reads the state file on a thread of its own and never
  // waits for it; its rows show what the file holds once the read is in.
  StartOn(0);
  EXPECT_TRUE(WaitUntil([&] { return SpokenRow(C().ListBox1, 2) == "rec1.ts, 10:00 まで視聴"; }))
      << SpokenRow(C().ListBox1, 2).toStdString();
}

TEST_F(ResumeTest, RowsShowHowFarTheirRecordingWasWatchedAndStartOverOnShiftEnter) {
  StartOn(0);
  EXPECT_EQ(SpokenRow(C().ListBox1, 2), "rec1.ts") << "nothing kept: the row's text alone";
  PickRecording(1);
  PlaysFor(600);
  PickRecording(2, 3);  // another recording stops the first at 10:00
  EXPECT_EQ(SpokenRow(C().ListBox1, 2), "rec1.ts, 10:00 まで視聴");
  EXPECT_EQ(SpokenRow(C().ListBox1, 1), "/sub") << "folders carry no state";
  PlaysFor(1100);
  // Shift+Enter on the first recording: from its start, though 10:00 is kept.
  C().ListBox1->SetItemIndex(2);
  const size_t before = server_.Requests().size();
  QTest::keyClick(C().ListBox1, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(WaitForPlayer(3));
  WaitIdle();
  EXPECT_EQ(TargetsAfter(before).at(1), "/PlayFile?file=2&quality=0&starttime=0");
  EXPECT_EQ(SpokenRow(C().ListBox1, 3), "rec2.ts, 視聴済み");
}

}  // namespace
