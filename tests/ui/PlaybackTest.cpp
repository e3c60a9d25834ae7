// Playing channels and files through the real window: the requests of a pick
// in their order, the polling, the position bar, and the stand-in player as
// the player (its arguments, folder, descriptors and the end line it gets).
#include <QDir>
#include <QFile>
#include <QTimer>
#include <csignal>

#include "support/Cp932.h"
#include "tests/ui/PlaybackFixture.h"

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

TEST_F(PlaybackTest, ChannelPickSendsTheStartThenPollsAndStartsThePlayer) {
  TMainForm& f = StartOn(1);
  const size_t before = server_.Requests().size();
  Pick(C().ListBox2, 2);
  EXPECT_TRUE(f.Session().closing.Streaming());
  EXPECT_TRUE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "ストリーミング配信を開始します");
  auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && player->readyPort);
  EXPECT_EQ(TargetsAfter(before), (Strings{"/PlayTV?channel=2&quality=0", "/GetStreamURL"}));
  // The player's arguments, each whole; it runs in its own folder.
  Strings args{StreamUrl()};
  for (const std::string& arg : RemoteControlArgs(rcPort_)) args.push_back(arg);
  EXPECT_EQ(player->args, args);
  EXPECT_EQ(player->cwd, std::filesystem::path(StandInPlayerPath()).parent_path().string());
  // Nothing of this program reaches the player but its standard descriptors
  // (a Windows player inherits no handle at all, and has no descriptors to list).
#ifdef _WIN32
  EXPECT_EQ(player->fds, std::vector<int>{});
#else
  EXPECT_EQ(player->fds, (std::vector<int>{0, 1, 2}));
#endif
  WaitIdle();
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "");
  EXPECT_EQ(C().TrackBar1->maximum(), 0);
  EXPECT_TRUE(f.findChild<QTimer*>("Timer2")->isActive());
  EXPECT_TRUE(f.Session().playback.PlayerRunning());
}

TEST_F(PlaybackTest, FilePickAsksTheLengthThenStartsFromTheBeginning) {
  TMainForm& f = StartOn(0);
  // A start left from an earlier seek: the user's pick starts over.
  f.Session().playback.Clock().SetStart(95);
  const size_t before = server_.Requests().size();
  Pick(C().ListBox1, 2);
  EXPECT_TRUE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "ストリーミング配信を開始します");
  ASSERT_TRUE(WaitForPlayer(1));
  WaitIdle();
  EXPECT_EQ(TargetsAfter(before),
            (Strings{"/GetFileLength?file=2", "/PlayFile?file=2&quality=0&starttime=0",
                     "/GetStreamURL"}));
  EXPECT_EQ(f.Session().playback.StartTime(), 0);
  EXPECT_EQ(C().TrackBar1->maximum(), 3600);
  EXPECT_EQ(C().TrackBar1->value(), 0);
  EXPECT_FALSE(Hourglass()) << "the busy state ends once the stream is playing";
  EXPECT_EQ(f.Session().status.Text(), "");
}

TEST_F(PlaybackTest, PollsGoOutAboutOnceASecondUntilTheUrlComes) {
  std::atomic<int> polls{0};
  server_.SetHandler([&](const TScriptedServer::Request& r) {
    if (r.Target() != "/GetStreamURL") return server_.Served(r.Target());
    return Action::Ok(++polls < 3 ? "" : StreamUrl());
  });
  StartOn(1);
  const size_t before = server_.Requests().size();
  Pick(C().ListBox2, 1);
  ASSERT_TRUE(WaitForPlayer(1));
  WaitIdle();
  EXPECT_EQ(TargetsAfter(before), (Strings{"/PlayTV?channel=1&quality=0", "/GetStreamURL",
                                           "/GetStreamURL", "/GetStreamURL"}));
  // One connection carries the start and every poll.
  const auto requests = server_.Requests();
  for (size_t i = before + 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].connection, requests[before].connection);
  }
  for (size_t i = before + 1; i < requests.size(); ++i) {
    const auto gap =
        std::chrono::duration_cast<milliseconds>(requests[i].at - requests[i - 1].at).count();
    EXPECT_GE(gap, 1000) << "poll " << i - before;
    EXPECT_LT(gap, 1600) << "poll " << i - before;
  }
}

TEST_F(PlaybackTest, SecondChannelPickSupersedesTheFirstWhichStopsPollingPromptly) {
  std::atomic<int> firstPolls{0};
  server_.SetHandler([&](const TScriptedServer::Request& r) {
    if (r.Target() == "/GetStreamURL") {
      // The first stream is never ready; the second is once the first has polled.
      const bool secondStarted = [&] {
        for (const auto& q : server_.Requests()) {
          if (q.Target() == "/PlayTV?channel=2&quality=0") return true;
        }
        return false;
      }();
      if (!secondStarted) {
        ++firstPolls;
        return Action::Ok("");
      }
      return Action::Ok(StreamUrl());
    }
    return server_.Served(r.Target());
  });
  StartOn(1);
  Pick(C().ListBox2, 1);
  ASSERT_TRUE(WaitUntil([&] { return firstPolls >= 1; }));
  Pick(C().ListBox2, 2);
  ASSERT_TRUE(WaitForPlayer(1));
  WaitIdle();
  Pump(milliseconds(1500));
  EXPECT_EQ(log_.Runs().size(), 1u) << "only the second pick starts a player";
  EXPECT_EQ(firstPolls, 1) << "the first worker polls no more once superseded";
}

TEST_F(PlaybackTest, FailedOrEmptyStartsPlayNothingAndEndTheBusyState) {
  struct Case {
    const char* name;
    std::function<void(TScriptedServer&)> serve;
    Strings requests;  // after the pick
  };
  const Case cases[] = {
      {"empty start reply polls nothing",
       [](TScriptedServer& s) {
         s.Serve("/PlayFile?file=2&quality=0&starttime=0", Action::Ok(""));
       },
       {"/GetFileLength?file=2", "/PlayFile?file=2&quality=0&starttime=0"}},
      {"failed length request sends no file start",
       [](TScriptedServer& s) {
         s.Serve("/GetFileLength?file=2", Action::Reply("HTTP/1.1 500 No\r\n"
                                                        "Content-Length: 0\r\n\r\n"));
       },
       {"/GetFileLength?file=2"}},
      {"a stream URL that is no http URL starts no player",
       [](TScriptedServer& s) { s.Serve("/GetStreamURL", Action::Ok("--some-option")); },
       {"/GetFileLength?file=2", "/PlayFile?file=2&quality=0&starttime=0", "/GetStreamURL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.serve(server_);
    TMainForm& f = StartOn(0);
    const size_t before = server_.Requests().size();
    Pick(C().ListBox1, 2);
    WaitIdle();
    Pump(milliseconds(100));
    EXPECT_EQ(TargetsAfter(before), c.requests);
    EXPECT_TRUE(log_.Runs().empty());
    EXPECT_FALSE(Hourglass());
    EXPECT_EQ(f.Session().status.Text(), "");
    EXPECT_TRUE(f.Session().closing.Streaming());
    EXPECT_EQ(C().TrackBar1->maximum(), 0);
    Stop();
  }
}

TEST_F(PlaybackTest, QualityMinusOneIsCarriedAndTheLengthSetsTheBar) {
  struct Case {
    const char* length;
    int maximum;  // the bar's maximum after the start, from 100 before
  };
  const Case cases[] = {{"3600", 3600}, {" +42", 42}, {"3600\r\n", 0}, {"abc", 0}, {"-5", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    server_.Serve("/GetFileLength?file=2", Action::Ok(c.length));
    server_.Serve("/PlayFile?file=2&quality=-1&starttime=0", Action::Ok("OK"));
    TMainForm& f = StartOn(0);
    f.Session().server.quality = -1;
    C().TrackBar1->setMaximum(100);
    f.Session().playback.SetTrackPosition(30);
    const size_t before = server_.Requests().size();
    Pick(C().ListBox1, 2);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && f.Session().playback.PlayerRunning(); }));
    EXPECT_EQ(TargetsAfter(before)[1], "/PlayFile?file=2&quality=-1&starttime=0");
    EXPECT_EQ(C().TrackBar1->maximum(), c.maximum);
    EXPECT_EQ(C().TrackBar1->value(), 0);
    Stop();
  }
}

TEST_F(PlaybackTest, NextPickSendsTheEndLineToThePlayer) {
  StartOn(1);
  Pick(C().ListBox2, 1);
  auto first = WaitForPlayer(1);
  ASSERT_TRUE(first && first->readyPort);
  WaitIdle();
  Pick(C().ListBox2, 2);  // stops the first player before anything else
  auto ended = log_.WaitExit(first->pid);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->lines, Strings{kPlayerEndLine});
  auto second = WaitForPlayer(2);
  ASSERT_TRUE(second && second->readyPort);
  Stop();  // the window's end stops the second one too
  auto last = log_.WaitExit(second->pid);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->lines, Strings{kPlayerEndLine});
}

// The URL with the login reaches the player in a playlist (PlayerLoginTest
// has the file's other properties).
TEST_F(PlaybackTest, CredentialsGoIntoThePlayerUrlEncoded) {
  TMainForm& f = StartOn(1, "Username=u@me\r\n");
  C().Edit5->setText("p:w/d#");
  Pick(C().ListBox2, 1);
  auto player = WaitForPlayer(1);
  ASSERT_TRUE(player);
  ASSERT_FALSE(player->args.empty());
  QFile playlist(QString::fromStdString(player->args[0]));
  ASSERT_TRUE(playlist.open(QIODevice::ReadOnly)) << player->args[0];
  EXPECT_EQ(playlist.readAll().toStdString(), "#EXTM3U\nhttp://u%40me:p%3Aw%2Fd%23@127.0.0.1:" +
                                                  std::to_string(server_.Port()) + "/stream.ts\n");
  (void)f;
}

TEST_F(PlaybackTest, StreamUrlWithASpaceReachesThePlayerAsOneArgument) {
  server_.Serve("/GetStreamURL", Action::Ok("http://127.0.0.1:1/my stream.ts"));
  StartOn(1);
  Pick(C().ListBox2, 1);
  auto player = WaitForPlayer(1);
  ASSERT_TRUE(player);
  ASSERT_EQ(player->args.size(), 1 + RemoteControlArgs(rcPort_).size());
  EXPECT_EQ(player->args[0], "http://127.0.0.1:1/my stream.ts");
}

TEST_F(PlaybackTest, PlayerThatEndsByItselfResetsTheBarAndTheNextPickStartsANewOne) {
  TScopedEnv exitSoon("TAVELIN_STANDIN_EXIT_AFTER_MS", "300");
  TMainForm& f = StartOn(0);
  Pick(C().ListBox1, 2);
  auto first = WaitForPlayer(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(WaitUntil([&] { return !f.Session().playback.PlayerRunning(); }));
  EXPECT_EQ(C().TrackBar1->maximum(), 0);
  EXPECT_EQ(C().TrackBar1->value(), 0);
  EXPECT_FALSE(f.findChild<QTimer*>("Timer2")->isActive());
  EXPECT_TRUE(f.Session().closing.Streaming()) << "the server may still be streaming";
  Pick(C().ListBox1, 2);
  ASSERT_TRUE(WaitForPlayer(2));
}

TEST_F(PlaybackTest, MissingPlayerBehavesLikeAPlayerThatEnded) {
  TMainForm& f = StartOn(0, "", dir_.filePath("no-such-player").toStdString());
  Pick(C().ListBox1, 2);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  ASSERT_TRUE(WaitUntil([&] { return !f.Session().playback.PlayerRunning(); }));
  EXPECT_EQ(C().TrackBar1->maximum(), 0);
  EXPECT_FALSE(f.findChild<QTimer*>("Timer2")->isActive());
}

TEST_F(PlaybackTest, PlayerThatIgnoresTheEndLineKeepsRunningBesideTheNextOne) {
  TScopedEnv ignoreEnd("TAVELIN_STANDIN_IGNORE_END", "1");
  StartOn(1);
  Pick(C().ListBox2, 1);
  auto first = WaitForPlayer(1);
  ASSERT_TRUE(first && first->readyPort);
  WaitIdle();
  Pick(C().ListBox2, 2);  // sends the end line to the first player
  // The first player still holds its port: the next one gets another.
  rcPort_ = FreeLoopbackPort();
  C().Edit2->setText(QString("%1,%2").arg(server_.Port()).arg(rcPort_));
  auto second = WaitForPlayer(2);
  ASSERT_TRUE(second && second->readyPort);
  auto stillFirst = log_.Run(first->pid);
  ASSERT_TRUE(stillFirst);
  EXPECT_EQ(stillFirst->lines, Strings{kPlayerEndLine});
  EXPECT_FALSE(stillFirst->exit) << "it took the line but runs on";
  EXPECT_TRUE(ProcessAlive(first->pid));
}

// A player in a folder with a Japanese name: its path is kept as code page
// 932 text like every setting, and the player starts from that very file.
TEST_F(PlaybackTest, PlayerInAFolderWithAJapaneseNameStarts) {
  const QString folder = dir_.filePath(QString::fromUtf8("プレーヤー"));
  ASSERT_TRUE(QDir().mkpath(folder));
#ifdef _WIN32
  const QString player = folder + "/standin.exe";
#else
  const QString player = folder + "/standin";
#endif
  ASSERT_TRUE(QFile::copy(QString::fromStdString(StandInPlayerPath()), player));
  StartOn(1, "", ToCp932(player));
  Pick(C().ListBox2, 2);
  auto run = WaitForPlayer(1);
  ASSERT_TRUE(run && run->readyPort);
  EXPECT_EQ(run->cwd, QDir::toNativeSeparators(folder).toStdString());
}

}  // namespace
