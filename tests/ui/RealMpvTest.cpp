// The client with the real mpv as its player, against the sample server: mpv
// fetches the stream the server names and plays it, says how far it got over
// its JSON IPC, and ends when the next pick and the window's end quit it over
// that IPC. The player path is a wrapper named "mpv" that keeps mpv headless
// (tests/fixtures/mpv-headless/mpv) and records the arguments it was given.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "player/MpvIpc.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/SampleServerProcess.h"
#include "tests/ui/PlaybackFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const char* const kMpv = "/usr/bin/mpv";
const char* const kWrapper = TAVELIN_MPV_WRAPPER;
const char* const kClipCodecs = "-c:v mpeg2video -b:v 150k -c:a mp2 -b:a 64k -f mpegts";

// Why the real mpv cannot run here, or empty when it can.
std::string MissingForMpv() {
  if (::access(kMpv, X_OK) != 0) return "mpv is not installed (./run test installs mpv)";
  if (!HaveProgram("ffmpeg")) return "ffmpeg is needed to make the recordings";
  return {};
}

// The process has ended: it is gone, or a zombie.
bool Gone(long pid) {
  const std::optional<char> state = ProcessState(pid_t(pid));
  return !state || *state == 'Z';
}

class RealMpvTest : public PlaybackTest {
 protected:
  void SetUp() override {
    const std::string missing = MissingForMpv();
    if (!missing.empty()) GTEST_SKIP() << missing;
    PlaybackTest::SetUp();
    env_.push_back(std::make_unique<TScopedEnv>("TAVELIN_MPV_RECORD", record_.Path().string()));
    env_.push_back(std::make_unique<TScopedEnv>("TAVELIN_MPV_OUTPUT", Output().string()));
  }

  void TearDown() override {
    if (IsSkipped()) return;
    PlaybackTest::TearDown();
    // An mpv left running by a failed test ends here.
    for (const auto& [pid, args] : Runs()) {
      if (!Gone(pid)) ::kill(pid_t(pid), SIGKILL);
    }
    if (HasFailure()) std::cerr << "mpv's messages:\n" << MpvOutput();
  }

  [[nodiscard]] fs::path Output() const { return record_.Path() / "mpv-output.txt"; }
  [[nodiscard]] std::string MpvOutput() const {
    return ReadBytes(QString::fromStdString(Output().string()));
  }

  // The runs the wrapper recorded: mpv's pid and the arguments it was given.
  [[nodiscard]] std::map<long, Strings> Runs() const {
    std::map<long, Strings> runs;
    for (const auto& entry : fs::directory_iterator(record_.Path())) {
      if (entry.path().extension() != ".args") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      Strings args;
      std::string arg;
      while (std::getline(file, arg, '\0')) args.push_back(arg);
      runs[std::stol(entry.path().stem().string())] = args;
    }
    return runs;
  }

  // Waits for a run that is not in `before`; gives its pid, or 0.
  long WaitForNewRun(const std::set<long>& before) {
    long pid = 0;
    WaitUntil(
        [&] {
          for (const auto& [p, args] : Runs()) {
            if (!before.count(p)) pid = p;
          }
          return pid != 0;
        },
        20s);
    return pid;
  }

  // The client's arguments for mpv on `target`, and its IPC endpoint from them.
  static std::string EndpointOf(const Strings& args) {
    const std::string option = "--input-ipc-server=";
    return args.size() == 3 && args[0].rfind(option, 0) == 0 ? args[0].substr(option.size()) : "";
  }

  // mpv plays: it says how far it got, and that moves on.
  static void ExpectPlaying(const std::string& endpoint) {
    TResult<int32_t> before = Fail("not asked");
    ASSERT_TRUE(WaitUntil(
        [&] { return (before = AskMpvPlayedSeconds(endpoint, 1s)) && before.Value() >= 0; }, 20s))
        << before.Error();
    TResult<int32_t> after = Fail("not asked");
    EXPECT_TRUE(WaitUntil(
        [&] {
          return (after = AskMpvPlayedSeconds(endpoint, 1s)) && after.Value() > before.Value();
        },
        10s))
        << "mpv's time stood still at " << before.Value() << ": " << after.Error();
  }

  // Within 5 seconds, running the event loop meanwhile.
  static bool EndsSoon(long pid) {
    return WaitUntil([pid] { return Gone(pid); }, 5s);
  }

  TTempFolder record_;
  std::vector<std::unique_ptr<TScopedEnv>> env_;
};

TEST_F(RealMpvTest, RecordingsPlayInMpvAndTheNextPickAndClosingQuitItOverItsIpc) {
  TTempFolder root;
  ASSERT_TRUE(MakeClip(root.Path() / "a.ts", 20, kClipCodecs));
  ASSERT_TRUE(MakeClip(root.Path() / "b.ts", 20, kClipCodecs));
  TSampleServerProcess sample({"--root", root.Path().string(), "--ready-after", "0.2"});
  WriteServerSettings("127.0.0.1", sample.Port(), kWrapper, 0, rcPort_);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return C().ListBox1->Count() == 2 && Idle(); })) << sample.Log();

  Pick(C().ListBox1, 0);
  const long first = WaitForNewRun({});
  ASSERT_NE(first, 0) << "the client never started mpv";
  const Strings args = Runs()[first];
  const std::string endpoint = EndpointOf(args);
  ASSERT_FALSE(endpoint.empty()) << ::testing::PrintToString(args);
  EXPECT_EQ(args[1], "--");
  EXPECT_EQ(args[2].rfind(sample.BaseUrl(), 0), 0u) << args[2];
  ExpectPlaying(endpoint);
  // The stream it plays came from the sample server.
  EXPECT_TRUE(WaitUntil(
      [&] { return sample.Log().find("\" 200 stream from ffmpeg") != std::string::npos; }, 10s))
      << sample.Log();

  // The next pick quits this mpv over its IPC and starts another.
  Pick(C().ListBox1, 1);
  EXPECT_TRUE(EndsSoon(first)) << "mpv kept running after the next pick";
  EXPECT_NE(MpvOutput().find("Exiting... (Quit)"), std::string::npos) << "not quit over its IPC";
  EXPECT_FALSE(fs::exists(endpoint)) << "its socket is left";
  const long second = WaitForNewRun({first});
  ASSERT_NE(second, 0);
  ExpectPlaying(EndpointOf(Runs()[second]));

  // Closing the window quits the last one; no mpv is left.
  Stop();
  EXPECT_TRUE(EndsSoon(second)) << "mpv kept running after the window closed";
  EXPECT_FALSE(fs::exists(EndpointOf(Runs()[second])));
  EXPECT_TRUE(WaitUntil(
      [] {
        for (const TProcessInfo& child : ChildrenOf(::getpid())) {
          if (child.name == "mpv") return false;
        }
        return true;
      },
      5s))
      << "an mpv process is left";
}

}  // namespace
