// A login reaches the player through the window in a private playlist: the
// stand-in player's command line names the file, which only the user can
// read and which holds the URL with the login; no command line of any
// process holds the password; the file goes when the player does, and what
// a crashed client left goes at the next start.
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/Utf8Path.h"
#include "player/PlayerProcess.h"
#include "player/PrivatePlaylist.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/PlaybackFixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/CommandLines.h"
#endif

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The password, and how it looks inside a URL.
const char* const kPassword = "Sesame:Open/42";
const char* const kEncodedPassword = "Sesame%3AOpen%2F42";

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window plays with a login, its playlists in a folder of this test's
// (the runtime folder on Linux, the temporary folder on Windows).
class PlayerLoginTest : public PlaybackTest {
 protected:
  TMainForm& StartWithLogin() {
    TMainForm& f = StartOn(1, "Username=u@me\r\n");
    C().Edit5->setText(kPassword);
    return f;
  }

  [[nodiscard]] std::string PlayerUrl() const {
    return "http://u%40me:" + std::string(kEncodedPassword) +
           "@127.0.0.1:" + std::to_string(server_.Port()) + "/stream.ts";
  }

  // The playlists in the folder, by name.
  [[nodiscard]] Strings Playlists() const {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
      const std::string name = Utf8FromPath(entry.path().filename());
      if (TPrivatePlaylist::IsPlaylistName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The file the player was given, checked to be the user's alone and to
  // hold the URL with the login.
  fs::path ExpectPrivatePlaylist(const TStandInRun& player) {
    EXPECT_EQ(player.args.size(), 1 + RemoteControlArgs(rcPort_).size());
    if (player.args.empty()) return {};
    const fs::path path = PathFromUtf8(player.args[0]);
    EXPECT_EQ(path.parent_path(), folder_.Path()) << player.args[0];
    EXPECT_EQ(FileBytes(path), "#EXTM3U\n" + PlayerUrl() + "\n");
#ifndef _WIN32
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
#endif
    for (const std::string& arg : player.args) {
      EXPECT_EQ(arg.find("Sesame"), std::string::npos) << arg;
    }
    return path;
  }

  TTempFolder folder_;
#ifdef _WIN32
  TScopedEnv folderEnv_{"TMP", folder_.Path().string()};
#else
  TScopedEnv folderEnv_{"XDG_RUNTIME_DIR", folder_.Path().string()};
#endif
};

TEST_F(PlayerLoginTest, PlayerGetsThePlaylistAndNoCommandLineHoldsThePassword) {
  TLogCapture log;
  StartWithLogin();
  Pick(C().ListBox2, 1);
  const auto first = WaitForPlayer(1);
  ASSERT_TRUE(first && first->readyPort);
  const fs::path firstFile = ExpectPrivatePlaylist(*first);
#ifndef _WIN32
  EXPECT_EQ(CommandLinesHolding("Sesame"), Strings{});
  EXPECT_EQ(FileBytes("/proc/" + std::to_string(first->pid) + "/environ").find("Sesame"),
            std::string::npos)
      << "the player's environment holds the password";
#endif
  // The next pick ends the first player, and its playlist goes at once.
  Pick(C().ListBox2, 2);
  EXPECT_FALSE(fs::exists(firstFile));
  const auto second = WaitForPlayer(2);
  ASSERT_TRUE(second && second->readyPort);
  const fs::path secondFile = ExpectPrivatePlaylist(*second);
  EXPECT_NE(secondFile, firstFile);
  EXPECT_EQ(Playlists().size(), 1u);
  // Closing the window ends the second player, and its playlist goes too.
  Stop();
  EXPECT_EQ(Playlists(), Strings{});
  for (const QString& line : log.Lines())
    EXPECT_FALSE(line.contains("Sesame")) << line.toStdString();
}

TEST_F(PlayerLoginTest, PlaylistGoesWhenThePlayerEndsByItself) {
  TScopedEnv exitSoon("TAVELIN_STANDIN_EXIT_AFTER_MS", "300");
  StartWithLogin();
  Pick(C().ListBox2, 1);
  const auto player = WaitForPlayer(1);
  ASSERT_TRUE(player);
  ExpectPrivatePlaylist(*player);
  ASSERT_TRUE(log_.WaitExit(player->pid));
  EXPECT_TRUE(WaitUntil([&] { return Playlists().empty(); })) << "the playlist outlived its player";
}

TEST_F(PlayerLoginTest, PlaylistsOfAClientThatCrashedGoAtTheNextStart) {
  // A client that ended without removing its playlist: its process is gone.
  std::optional<TScopedEnv> unlogged(std::in_place, "TAVELIN_STANDIN_LOG", std::nullopt);
  TResult<TPlayerProcess> ended = TPlayerProcess::Start(StandInPlayerPath(), {});
  ASSERT_TRUE(ended) << ended.Error();
  ended->Wait();
  unlogged.reset();
  const std::string leftover =
      "TavelinClient-" + std::to_string(ended->Id()) + "-00112233445566ff.m3u";
  std::ofstream(folder_.Path() / leftover, std::ios::binary) << "#EXTM3U\nhttp://a:b@h/\n";
  ASSERT_EQ(Playlists(), Strings{leftover});

  StartWithLogin();
  EXPECT_EQ(Playlists(), Strings{}) << "the start swept the leftover";
  Pick(C().ListBox2, 1);
  const auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && player->readyPort);
  ExpectPrivatePlaylist(*player);
  Stop();
  EXPECT_EQ(Playlists(), Strings{});
}

TEST_F(PlayerLoginTest, WithoutALoginThePlayerGetsTheUrlAndNoPlaylistIsMade) {
  StartOn(1);
  Pick(C().ListBox2, 1);
  const auto player = WaitForPlayer(1);
  ASSERT_TRUE(player && !player->args.empty());
  EXPECT_EQ(player->args[0], StreamUrl());
  EXPECT_EQ(Playlists(), Strings{});
}

#ifndef _WIN32
// With no private folder for the playlist the player does not start: the
// login is never put on its command line instead.
TEST_F(PlayerLoginTest, NoPrivateFolderMeansNoPlayerRatherThanALoginInTheOpen) {
  TTempFolder cache;
  const TScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  const TScopedEnv cacheEnv("XDG_CACHE_HOME", cache.Path().string());
  fs::create_directory(cache.Path() / "TavelinClient");
  fs::permissions(cache.Path() / "TavelinClient", fs::perms::owner_all | fs::perms::others_exec);
  TLogCapture log;
  StartWithLogin();
  Pick(C().ListBox2, 1);
  ASSERT_TRUE(WaitUntil([&] {
    for (const QString& line : log.Lines()) {
      if (line.contains("could not be given the login")) return true;
    }
    return false;
  }));
  Pump(milliseconds(300));
  EXPECT_TRUE(log_.Runs().empty()) << "a player started without its playlist";
  EXPECT_FALSE(form_->findChild<QTimer*>("Timer2")->isActive());
  for (const QString& line : log.Lines())
    EXPECT_FALSE(line.contains("Sesame")) << line.toStdString();
}
#endif

}  // namespace
