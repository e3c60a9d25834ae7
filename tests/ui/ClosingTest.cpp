// Closing the window: nothing is sent before anything was picked; after a
// pick the server is asked to stop first, and the window closes when that
// request has ended or ten seconds after the first close held back. Ending
// the program by a signal saves the settings and stops the player, and asks
// the server nothing.
#include <QApplication>
#include <QTimer>
#include <csignal>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/SessionEnd.h"
#include "tests/ui/PlaybackFixture.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

class ClosingTest : public PlaybackTest {
 protected:
  TMainForm& ShownOn(int page) {
    TMainForm& f = StartOn(page);
    f.show();
    return f;
  }
  // Opens the directory in row 1 of the File page: that counts as streaming.
  void Browse() {
    Pick(C().ListBox1, 1);
    WaitIdle();
    ASSERT_TRUE(form_->Session().closing.Streaming());
  }
  std::string ExactStop() const {
    return "GET /Stop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.Port()) +
           "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"
           "\r\n\r\n";
  }
};

TEST_F(ClosingTest, BeforeAnyPickTheWindowClosesAtOnceAndSendsNothing) {
  TMainForm& f = ShownOn(0);
  const size_t before = server_.Requests().size();
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.isVisible());
  Pump(milliseconds(100));
  EXPECT_EQ(server_.Requests().size(), before);
}

TEST_F(ClosingTest, AfterBrowsingStopGoesOutAndTheWindowClosesRightAfterItsReply) {
  auto reply = Action::Ok("");
  reply.delay = milliseconds(300);
  server_.Serve("/Stop", reply);
  TMainForm& f = ShownOn(0);
  Browse();
  const auto asked = Clock::now();
  EXPECT_FALSE(f.close()) << "the first close is held back";
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.Session().status.Text(), "ストリーミング配信を終了します");
  EXPECT_TRUE(Hourglass());
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }));
  EXPECT_GE(Clock::now() - asked, milliseconds(300)) << "not before the reply";
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
  const auto requests = server_.Requests();
  EXPECT_EQ(requests.back().bytes, ExactStop());
  EXPECT_EQ(server_.Count("/Stop"), 1);
  EXPECT_FALSE(f.Session().closing.Streaming());
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "");
}

TEST_F(ClosingTest, RefusedConnectionClosesAtOnce) {
  TMainForm& f = ShownOn(0);
  Browse();
  uint16_t closed;
  {
    TScriptedServer gone;
    closed = gone.Port();
  }
  C().Edit2->setText(QString("%1,%2").arg(closed).arg(rcPort_));
  EXPECT_FALSE(f.close());
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }, std::chrono::seconds(3)));
}

TEST_F(ClosingTest, ServerThatNeverAnswersClosesTenSecondsAfterTheFirstCloseEvenWithASecondOne) {
  server_.Serve("/Stop", Action::Hang());
  TMainForm& f = ShownOn(0);
  Browse();
  const auto first = Clock::now();
  EXPECT_FALSE(f.close());
  ASSERT_TRUE(WaitUntil([&] { return server_.Count("/Stop") == 1; }));
  Pump(milliseconds(6000));
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.close()) << "a second close is held back too";
  ASSERT_TRUE(WaitUntil([&] { return server_.Count("/Stop") == 2; }))
      << "and sends a second stop request";
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }, std::chrono::seconds(8)));
  const auto closedAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - first);
  EXPECT_GE(closedAfter.count(), 9900);
  EXPECT_LT(closedAfter.count(), 11000) << "the time-out counts from the first close";
  EXPECT_TRUE(f.Session().closing.Forced());
}

TEST_F(ClosingTest, PageChangeDuringTheHandshakeLeavesTheClosingToTheTimeOut) {
  auto slow = Action::Ok("");
  slow.delay = milliseconds(500);
  server_.Serve("/Stop", slow);
  TMainForm& f = ShownOn(0);
  Browse();
  const auto first = Clock::now();
  EXPECT_FALSE(f.close());
  ASSERT_TRUE(WaitUntil([&] { return server_.Count("/Stop") == 1; }));
  C().PageControl1->setCurrentIndex(1);  // the user picks the "地デジ" tab
  Pump(milliseconds(1500));
  EXPECT_TRUE(f.isVisible()) << "the terminated stop request closes nothing";
  EXPECT_TRUE(f.Session().closing.Streaming());
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }, std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(Clock::now() - first).count(), 9900);
}

#ifndef _WIN32  // end signals are a Unix way to end a program
TEST_F(ClosingTest, SignalEndsTheProgramSavingTheSettingsAndStoppingThePlayerWithoutAStop) {
  EndProgramOnSessionEnd();
  TMainForm& f = ShownOn(1);
  Pick(C().ListBox2, 1);
  auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && player->readyPort);
  WaitIdle();
  C().Edit6->setText("00-11-22-33-44-55");  // edited in this run
  ::unlink(settingsPath_.toLocal8Bit().constData());
  QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
  QApplication::exec();  // returns on the signal, as the program's event loop does
  EXPECT_TRUE(f.isVisible()) << "the window is not closed: no close handshake";
  Stop();  // what the program does once its event loop has returned
  EXPECT_NE(Settings().find("MACAddress=00-11-22-33-44-55\r\n"), std::string::npos) << Settings();
  auto ended = log_.WaitExit(player->pid);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->lines, Strings{kPlayerEndLine});
  Pump(milliseconds(200));
  EXPECT_EQ(server_.Count("/Stop"), 0);
}
#endif

}  // namespace
