// mpv as the player, through the real window: the stand-in named "mpv" (or
// "mpv.exe") speaks mpv's JSON IPC on the endpoint it is given, a Unix socket
// in the private folder on Linux, a named pipe on Windows. The next pick and
// the window's end quit it over that IPC, and a recording's stop asks it for
// time-pos.
#include <QFile>
#include <filesystem>

#include "player/MpvIpc.h"
#include "tests/ui/PlaybackFixture.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class MpvPlayerTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
#ifdef _WIN32
    mpv_ = dir_.filePath("mpv.exe");
#else
    mpv_ = dir_.filePath("mpv");
#endif
    ASSERT_TRUE(QFile::copy(QString::fromStdString(StandInPlayerPath()), mpv_));
  }

  TMainForm& StartWithMpv(int page, const std::string& extra = "") {
    return StartOn(page, extra, mpv_.toStdString());
  }

  // The IPC endpoint a run of the stand-in was given, from its arguments.
  static std::string EndpointOf(const TStandInRun& run) {
    const std::string option = "--input-ipc-server=";
    return !run.args.empty() && run.args[0].rfind(option, 0) == 0
               ? run.args[0].substr(option.size())
               : std::string();
  }

  // Whether something has the endpoint's name on disk (Windows: none has).
  static bool OnDisk(const std::string& endpoint) {
#ifdef _WIN32
    (void)endpoint;
    return false;
#else
    std::error_code ignored;
    return fs::exists(fs::symlink_status(endpoint, ignored));
#endif
  }

  QString mpv_;
};

TEST_F(MpvPlayerTest, NextPickAndTheWindowsEndQuitMpvOverANewIpcEach) {
  StartWithMpv(1);
  Pick(C().ListBox2, 1);
  const auto first = WaitForPlayer(1);
  ASSERT_TRUE(first && first->readyIpc) << (first && first->exit ? *first->exit : "");
  const std::string endpoint = EndpointOf(*first);
  // mpv gets its IPC, "--" and the stream: nothing of VLC's remote control.
  EXPECT_EQ(first->args, (Strings{"--input-ipc-server=" + endpoint, "--", StreamUrl()}));
  EXPECT_EQ(*first->readyIpc, endpoint);
#ifdef _WIN32
  EXPECT_EQ(endpoint.rfind("\\\\.\\pipe\\TavelinClient-", 0), 0u) << endpoint;
#else
  // In the user's private runtime folder, where the private playlists go.
  EXPECT_EQ(fs::path(endpoint).parent_path(), fs::path(qgetenv("XDG_RUNTIME_DIR").toStdString()));
  EXPECT_TRUE(OnDisk(endpoint));
#endif
  EXPECT_TRUE(TMpvEndpoint::IsEndpointName(fs::path(endpoint).filename().string())) << endpoint;
  WaitIdle();

  Pick(C().ListBox2, 2);
  const auto ended = log_.WaitExit(first->pid);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->lines, Strings{std::string(kMpvQuit)});
  EXPECT_EQ(ended->exit, "end-line");
  EXPECT_FALSE(OnDisk(endpoint)) << "the socket mpv leaves goes with its player";
  const auto second = WaitForPlayer(2);
  ASSERT_TRUE(second && second->readyIpc);
  EXPECT_NE(EndpointOf(*second), endpoint) << "each start has an endpoint of its own";

  Stop();
  const auto last = log_.WaitExit(second->pid);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->lines, Strings{std::string(kMpvQuit)});
  EXPECT_FALSE(OnDisk(EndpointOf(*second)));
}

// With a login mpv too gets the private playlist's path, after the "--".
TEST_F(MpvPlayerTest, ALoginReachesMpvInThePrivatePlaylist) {
  StartWithMpv(1, "Username=me\r\n");
  C().Edit5->setText("pw");
  Pick(C().ListBox2, 1);
  const auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && player->readyIpc);
  ASSERT_EQ(player->args.size(), 3u);
  EXPECT_EQ(player->args[1], "--");
  QFile playlist(QString::fromStdString(player->args[2]));
  ASSERT_TRUE(playlist.open(QIODevice::ReadOnly)) << player->args[2];
  EXPECT_EQ(playlist.readAll().toStdString(),
            "#EXTM3U\nhttp://me:pw@127.0.0.1:" + std::to_string(server_.Port()) + "/stream.ts\n");
}

// An mpv whose IPC is not there (it never opened it, or it has gone) is left
// as VLC is when its remote control does not answer: the window goes on,
// the next player starts, and the old one runs on, no longer the window's.
TEST_F(MpvPlayerTest, AnMpvWithoutItsIpcIsLeftAndTheNextOneStarts) {
  TScopedEnv noIpc("TAVELIN_STANDIN_NO_PORT", "1");
  TMainForm& f = StartWithMpv(1);
  Pick(C().ListBox2, 1);
  ASSERT_TRUE(WaitUntil([&] { return log_.Runs().size() == 1 && Idle(); }));
  const TStandInRun first = log_.Runs()[0];
  Pick(C().ListBox2, 2);
  ASSERT_TRUE(WaitUntil([&] { return log_.Runs().size() == 2 && Idle(); }));
  EXPECT_TRUE(f.Session().playback.PlayerRunning());
  EXPECT_TRUE(ProcessAlive(first.pid));
  EXPECT_EQ(log_.Run(first.pid)->lines, Strings{});
  EXPECT_FALSE(OnDisk(EndpointOf(first)));
}

// A recording's stop asks mpv for time-pos: its whole seconds count from
// where the stream started; when it does not answer, the client's clock
// stands in.
TEST_F(MpvPlayerTest, AStopKeepsWhereMpvSaysItGotElseWhereTheClockGot) {
  const QString timeFile = dir_.filePath("time-pos");
  WriteBytes(timeFile, "0.000000\n");
  TScopedEnv time("TAVELIN_STANDIN_TIME_FILE", timeFile.toStdString());
  uint32_t now = 1000;
  tick_ = [&now] { return now; };
  server_.SetHandler([this](const TScriptedServer::Request& r) {
    if (r.Target().rfind("/PlayFile?", 0) == 0) return Action::Ok("OK");
    return server_.Served(r.Target());
  });
  StartWithMpv(0);
  // Each pick of "rec1.ts" (3600 s): the starttime its PlayFile carried.
  size_t players = 0;
  const auto pickRecording = [&] {
    const size_t before = server_.Requests().size();
    Pick(C().ListBox1, 2);
    EXPECT_TRUE(WaitForPlayer(++players));
    WaitIdle();
    std::string start = "none";
    for (const std::string& t : TargetsAfter(before)) {
      if (t.rfind("/PlayFile?", 0) == 0) start = t.substr(t.find("starttime=") + 10);
    }
    return start;
  };
  EXPECT_EQ(pickRecording(), "0");
  now += 400 * 1000;
  WriteBytes(timeFile, "300.999000\n");  // mpv played less than the clock ran
  EXPECT_EQ(pickRecording(), "295");
  now += 500 * 1000;
  WriteBytes(timeFile, "");  // no reply
  EXPECT_EQ(pickRecording(), "790") << "295 + 500 by the clock, 5 s before";
  // Each player was asked once, by the pick that stopped it.
  const auto runs = log_.Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].timeAnswers,
            Strings{"{\"data\":300.999000,\"request_id\":0,\"error\":\"success\"}\n"});
  EXPECT_EQ(runs[1].timeAnswers, Strings{""});
}

}  // namespace
