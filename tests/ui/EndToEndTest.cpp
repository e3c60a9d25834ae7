// The whole path through real parts: the window, the built sample server as a
// child process streaming through ffmpeg, and the stand-in player. A channel
// pick, a walk into a folder and a file pick, a seek, and the window's close.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>

#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/RawHttp.h"
#include "tests/fixtures/SampleServerProcess.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/ui/PlayerWindowFixture.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr int kClipSeconds = 75;  // long enough for a seek of 30 s
constexpr int kForward30 = 4;     // the tag of the "+30" button

class EndToEndTest : public PlayerWindowTest {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) return;
    folder_ = std::make_unique<TTempFolder>();
    root_ = folder_->Path();
    fs::create_directories(root_ / "番組");
    clip_ = root_ / "番組" / "ニュース 第1回.ts";
    ASSERT_TRUE(MakeClip(clip_, kClipSeconds, "-c:v libx264 -preset ultrafast -c:a aac -f mpegts"));
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    if (root_.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed (./run installs them)";
    PlayerWindowTest::SetUp();
    idleWait_ = seconds(20);
    // A stream is announced a little after its start, so the window polls:
    // its first poll, 1 s after the start, comes before 2.5 s even on a
    // loaded machine (at 1.2 s, with the load at 9, the first poll found the
    // stream ready).
    server_ = std::make_unique<TSampleServerProcess>(
        std::vector<std::string>{"--root", root_.string(), "--ready-after", "2.5"});
  }

  void TearDown() override {
    PlayerWindowTest::TearDown();
    server_.reset();
  }

  TMainForm& StartOn(int page) {
    return StartWith(server_->Port(), FreeLoopbackPort(), page, true);
  }

  // The first row of `list` that `match` accepts, -1 when none does.
  static int RowWhere(const TListBox* list, const std::function<bool(std::string_view)>& match) {
    for (int i = 0; i < list->Count(); ++i) {
      if (match(list->Item(i))) return i;
    }
    return -1;
  }

  // The request lines the server logged that match `pattern`, in order.
  std::vector<std::smatch> Logged(const std::string& pattern) const {
    log_text_ = server_->Log();
    std::vector<std::smatch> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(log_text_.begin(), log_text_.end(), re);
         it != std::sregex_iterator(); ++it) {
      found.push_back(*it);
    }
    return found;
  }
  bool WaitLogged(const std::string& pattern, size_t count = 1) {
    return WaitUntil([&] { return Logged(pattern).size() >= count; }, seconds(20));
  }
  // How many lines match `pattern` once one has come. The server's log reaches
  // the test through a pipe and a reader thread, so a line may come after the
  // reply it belongs to: counted at once, it races.
  size_t CountOnceLogged(const std::string& pattern) {
    WaitLogged(pattern);
    return Logged(pattern).size();
  }

  std::vector<pid_t> LiveFfmpeg() const {
    std::vector<pid_t> pids;
    for (const TProcessInfo& child : ChildrenOf(server_->Pid())) {
      if (child.name == "ffmpeg" && child.state != 'Z') pids.push_back(child.pid);
    }
    return pids;
  }

  // Opens the stream at `url` as a player would and reads its first
  // packets: MPEG-TS, a sync byte every 188 bytes. The connection stays open
  // while the caller keeps it, as the player keeps watching.
  std::unique_ptr<TRawConnection> Watch(const std::string& url) {
    const std::string base = server_->BaseUrl();
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    auto connection = std::make_unique<TRawConnection>(server_->Port());
    connection->Send("GET /" + url.substr(base.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const TRawReply head = connection->ReadHead();
    EXPECT_EQ(head.status, 200) << head.head;
    const std::string first = connection->ReadBytes(188 * 4);
    for (size_t packet = 0; packet < 4 && packet * 188 < first.size(); ++packet) {
      EXPECT_EQ(static_cast<unsigned char>(first[packet * 188]), 0x47) << "packet " << packet;
    }
    return connection;
  }

  static bool Gone(pid_t pid) {
    const std::optional<char> state = ProcessState(pid);
    return !state || *state == 'Z';
  }

  // On the File page, opens the folder "番組" and picks the recording in it.
  void OpenTheFolderAndPickTheRecording(TMainForm& f) {
    C().PageControl1->setCurrentIndex(0);
    WaitIdle();
    const int folder = RowWhere(C().ListBox1, [](std::string_view row) {
      return row == "/\x94\xd4\x91\x67";  // "/番組" in code page 932
    });
    ASSERT_GE(folder, 0) << server_->Log();
    C().ListBox1->SetItemIndex(folder);
    f.ListBox1Click();
    WaitIdle();
    const int file = RowWhere(C().ListBox1, [](std::string_view row) {
      return row.size() > 3 && row.substr(row.size() - 3) == ".ts";
    });
    ASSERT_GE(file, 0) << server_->Log();
    EXPECT_EQ(C().ListBox1->Item(0), "..");
    C().ListBox1->SetItemIndex(file);
    f.ListBox1Click();
  }

  static inline std::unique_ptr<TTempFolder> folder_;
  static inline fs::path root_;  // folder_'s path, empty without ffmpeg
  static inline fs::path clip_;
  std::unique_ptr<TSampleServerProcess> server_;
  mutable std::string log_text_;
};

TEST_F(EndToEndTest, ChannelThenFileThenSeekThenClose) {
  TMainForm& f = StartOn(1);

  // A channel: the player gets the stream URL that the server announced.
  ASSERT_GT(C().ListBox2->Count(), 0) << server_->Log();
  C().ListBox2->SetItemIndex(0);
  f.ListBox2Click(C().ListBox2);
  auto channel = WaitForPlayer(1);
  ASSERT_TRUE(channel && channel->readyPort) << server_->Log();
  ASSERT_FALSE(channel->args.empty());
  auto watching = Watch(channel->args[0]);
  EXPECT_EQ(CountOnceLogged(R"("GET /PlayTV\?channel=\d+&quality=0 HTTP/1.1" 200)"), 1u);
  EXPECT_TRUE(WaitLogged(R"("GET /GetStreamURL HTTP/1.1" 200)", 2))
      << "the first poll comes before the stream is ready";
  WaitIdle();
  EXPECT_EQ(C().TrackBar1->maximum(), 0) << "a live channel has no length";
  ASSERT_EQ(LiveFfmpeg().size(), 1u);
  const pid_t channelEncoder = LiveFfmpeg().front();

  // The File page: into the folder, then the recording in it.
  OpenTheFolderAndPickTheRecording(f);
  if (HasFatalFailure()) return;
  auto recording = WaitForPlayer(2);
  ASSERT_TRUE(recording && recording->readyPort) << server_->Log();
  watching = Watch(recording->args.at(0));
  ASSERT_TRUE(log_.WaitExit(channel->pid)) << "the channel's player is ended first";
  WaitIdle();
  const std::optional<double> length = ProbeSeconds(clip_);
  ASSERT_TRUE(length);
  EXPECT_EQ(C().TrackBar1->maximum(), int(std::floor(*length)));
  EXPECT_EQ(CountOnceLogged(R"("GET /PlayFile\?file=\d+&quality=0&starttime=0 HTTP/1.1" 200)"), 1u);
  EXPECT_TRUE(WaitUntil([&] { return Gone(channelEncoder); }, seconds(10)))
      << "the channel's ffmpeg ends with the next start";

  // "+30": the server restarts the file from about thirty seconds in.
  f.ButtonClick(kForward30);
  const std::string restart = R"("GET /PlayFile\?file=\d+&quality=0&starttime=(\d+) HTTP/1.1" 200)";
  ASSERT_TRUE(WaitLogged(restart, 2)) << server_->Log();
  const int startTime = std::stoi(Logged(restart)[1][1].str());
  EXPECT_GE(startTime, 30);
  EXPECT_LE(startTime, 35);
  auto seeked = WaitForPlayer(3);
  ASSERT_TRUE(seeked && seeked->readyPort);
  watching = Watch(seeked->args.at(0));
  WaitIdle();
  EXPECT_EQ(f.Session().playback.StartTime(), startTime);
  ASSERT_TRUE(WaitUntil([&] { return LiveFfmpeg().size() == 1; }, seconds(10)));

  // Closing: the server is told to stop, and its ffmpeg is gone.
  EXPECT_FALSE(f.close()) << "the first close waits for the server";
  ASSERT_TRUE(WaitUntil([&] { return !f.isVisible(); }, seconds(15)));
  EXPECT_EQ(CountOnceLogged(R"("GET /Stop HTTP/1.1" 200)"), 1u) << server_->Log();
  EXPECT_TRUE(WaitUntil([&] { return LiveFfmpeg().empty(); }, seconds(10)));
  Stop();
  const auto ended = log_.WaitExit(seeked->pid);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->lines, (std::vector<std::string>{"shutdown\r\n"}));
}

}  // namespace
