// The client with the real VLC as its player: VLC fetches the stream the
// server names, opens its remote-control port, plays, and ends when the
// client stops it. VLC refuses to run as root, so the player path is a
// wrapper script that drops to an unprivileged user and keeps VLC headless;
// it records the arguments the client gave it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>

#include "player/PrivatePlaylist.h"
#include "player/RemoteControl.h"
#include "tests/fixtures/CommandLines.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/SampleServerProcess.h"
#include "tests/ui/PlaybackFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const char* const kVlc = "/usr/bin/vlc";
const char* const kWrapper = TAVELIN_VLC_WRAPPER;

// The codecs of the clips VLC plays.
const char* const kClipCodecs = "-c:v mpeg2video -b:v 150k -c:a mp2 -b:a 64k -f mpegts";

// Why the real player cannot run here, or empty when it can.
std::string MissingForVlc() {
  if (::access(kVlc, X_OK) != 0)
    return "VLC is not installed (./run test installs vlc-bin and vlc-plugin-base)";
  if (::geteuid() == 0 && !HaveProgram("setpriv")) {
    return "running as root needs setpriv to start VLC as another user";
  }
  if (!HaveProgram("ffmpeg")) return "ffmpeg is needed to make the stream";
  return {};
}

// The process has ended: it is gone, or a zombie.
bool Gone(long pid) {
  const std::optional<char> state = ProcessState(pid_t(pid));
  return !state || *state == 'Z';
}

// A connection to VLC's remote-control interface: one command, one answer line.
class TVlcRemote {
 public:
  // Tries until the port takes the connection or `limit` passes.
  bool Connect(uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      ::close(fd_);
      fd_ = -1;
      Pump(50ms);
    }
    return false;
  }
  ~TVlcRemote() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Everything until the first prompt: VLC's greeting.
  std::string Greeting() { return ReadUntil("> "); }

  // Sends `command` and gives the answer's first line, without the prompt.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\r\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return "?";
    std::string answer = ReadUntil("\n");
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    while (answer.rfind("> ", 0) == 0) answer.erase(0, 2);
    return answer;
  }

 private:
  // Reads (within 5 s) until `end` is in what was read; gives it through `end`.
  std::string ReadUntil(const std::string& end) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    size_t found;
    while ((found = buffer_.find(end)) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, size_t(n));
    }
    std::string head = buffer_.substr(0, found + end.size());
    buffer_.erase(0, found + end.size());
    return head;
  }

  int fd_ = -1;
  std::string buffer_;
};

class RealPlayerTest : public PlaybackTest {
 protected:
  static void SetUpTestSuite() {
    if (!MissingForVlc().empty()) return;
    clips_ = std::make_unique<TTempFolder>();
    if (!MakeClip(clips_->Path() / "short.ts", 4, kClipCodecs)) clips_.reset();
  }
  static void TearDownTestSuite() { clips_.reset(); }

  void SetUp() override {
    const std::string missing = MissingForVlc();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(clips_) << "ffmpeg could not make the test clip";
    PlaybackTest::SetUp();
    std::ifstream clip(clips_->Path() / "short.ts", std::ios::binary);
    clipBytes_.assign(std::istreambuf_iterator<char>(clip), {});
    ASSERT_GT(clipBytes_.size(), 188u * 100);
    server_.Serve("/stream.ts", Action::Ok(clipBytes_));
    env_.push_back(std::make_unique<TScopedEnv>("TAVELIN_VLC_RECORD", record_.Path().string()));
    env_.push_back(std::make_unique<TScopedEnv>("TAVELIN_VLC_HOME", home_.Path().string()));
    env_.push_back(std::make_unique<TScopedEnv>("TAVELIN_VLC_OUTPUT", Output().string()));
  }

  void TearDown() override {
    if (IsSkipped()) return;
    PlaybackTest::TearDown();
    // A VLC left running by a failed test ends here.
    for (const auto& [pid, args] : Runs()) {
      if (!Gone(pid)) ::kill(pid_t(pid), SIGKILL);
    }
    if (HasFailure())
      std::cerr << "VLC's messages:\n" << ReadBytes(QString::fromStdString(Output().string()));
  }

  [[nodiscard]] fs::path Output() const { return record_.Path() / "vlc-output.txt"; }

  // The runs the wrapper recorded: VLC's pid and the arguments it was given.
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

  // Waits for the run after those in `before`; gives its pid, or 0.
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

  std::set<long> Pids() const {
    std::set<long> pids;
    for (const auto& [pid, args] : Runs()) pids.insert(pid);
    return pids;
  }

  bool StreamFetchedTimes(size_t count) {
    return WaitUntil(
        [&] {
          size_t gets = 0;
          for (const auto& r : server_.Requests()) {
            if (r.bytes.rfind("GET /stream.ts HTTP/1.", 0) == 0) ++gets;
          }
          return gets >= count;
        },
        20s);
  }

  // VLC answers on its remote-control port, and it is VLC that answers.
  void ExpectRemoteControl() {
    TVlcRemote remote;
    ASSERT_TRUE(remote.Connect(rcPort_, 20s)) << "VLC's remote-control port never opened";
    EXPECT_NE(remote.Greeting().find("VLC media player"), std::string::npos);
  }

  // Whether a VLC answers on the remote-control port (within 20 s); the
  // connection is closed again.
  bool Listens() {
    TVlcRemote remote;
    return remote.Connect(rcPort_, 20s) && !remote.Greeting().empty();
  }

  // Within 3 seconds, running the event loop meanwhile.
  static bool EndsSoon(long pid) {
    return WaitUntil([pid] { return Gone(pid); }, 3s);
  }

  [[nodiscard]] Strings ClientArguments(const std::string& url) const {
    return {url, "--extraintf=rc", "--rc-host=127.0.0.1:" + std::to_string(rcPort_)};
  }

  static inline std::unique_ptr<TTempFolder> clips_;
  std::string clipBytes_;
  TTempFolder record_;
  TTempFolder home_;
  std::vector<std::unique_ptr<TScopedEnv>> env_;
};

TEST_F(RealPlayerTest, ChannelPlaysInVlcAndTheNextPickAndClosingEndIt) {
  StartOn(1, "", kWrapper);

  Pick(C().ListBox2, 2);
  const long first = WaitForNewRun({});
  ASSERT_NE(first, 0) << "the client never started the player";
  EXPECT_EQ(Runs()[first], ClientArguments(StreamUrl()));
  EXPECT_TRUE(StreamFetchedTimes(1)) << "VLC never fetched the stream";
  ExpectRemoteControl();
  EXPECT_FALSE(Gone(first));

  // The next pick ends this VLC through its remote-control port, and starts another.
  const std::set<long> before = Pids();
  Pick(C().ListBox2, 1);
  EXPECT_TRUE(EndsSoon(first)) << "VLC kept running after the next pick";
  const long second = WaitForNewRun(before);
  ASSERT_NE(second, 0);
  EXPECT_EQ(Runs()[second], ClientArguments(StreamUrl()));
  EXPECT_TRUE(StreamFetchedTimes(2));
  ExpectRemoteControl();

  // Closing the window ends the last one.
  Stop();
  EXPECT_TRUE(EndsSoon(second)) << "VLC kept running after the window closed";
}

#ifdef TAVELIN_SAMPLE_SERVER_PATH
TEST_F(RealPlayerTest, RecordingFromTheSampleServerPlaysAndItsTimeAdvances) {
  TTempFolder root;
  ASSERT_TRUE(MakeClip(root.Path() / "clip.ts", 20, kClipCodecs));
  TSampleServerProcess sample({"--root", root.Path().string(), "--ready-after", "0.2"});

  WriteServerSettings("127.0.0.1", sample.Port(), kWrapper, 0, rcPort_);
  TMainForm& f = Start();
  ASSERT_TRUE(WaitUntil([&] { return C().ListBox1->Count() == 1 && Idle(); }));
  ASSERT_EQ(C().ListBox1->Item(0), "clip.ts");

  Pick(C().ListBox1, 0);
  const long pid = WaitForNewRun({});
  ASSERT_NE(pid, 0) << "the client never started the player";
  const Strings args = Runs()[pid];
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].rfind(sample.BaseUrl(), 0), 0u) << args[0];
  const Strings expected = ClientArguments(args[0]);
  EXPECT_EQ(args, expected);
  EXPECT_NEAR(C().TrackBar1->maximum(), 20, 1) << "the bar spans the recording's length";

  // VLC itself says it plays, and its clock moves on.
  TVlcRemote remote;
  ASSERT_TRUE(remote.Connect(rcPort_, 20s));
  remote.Greeting();
  EXPECT_TRUE(WaitUntil([&] { return remote.Ask("is_playing") == "1"; }, 10s));
  const int before = std::atoi(remote.Ask("get_time").c_str());
  Pump(2500ms);
  const int after = std::atoi(remote.Ask("get_time").c_str());
  EXPECT_GE(after, before + 1) << "VLC's time stood still";
  EXPECT_EQ(remote.Ask("is_playing"), "1");
  // The stream it plays came from the sample server (whose log reaches the
  // test through a pipe, maybe after the stream did).
  const std::string target = args[0].substr(sample.BaseUrl().size() - 1);
  EXPECT_TRUE(WaitUntil([&] { return sample.Log().find(target) != std::string::npos; }, 10s))
      << sample.Log();

  // The client ends it, while this connection to the same port stays open.
  f.Session().playback.StopPlayer();
  EXPECT_TRUE(EndsSoon(pid)) << "VLC kept running after the client stopped it";
  EXPECT_FALSE(f.Session().playback.PlayerRunning());
}

// The starttime of each PlayFile request in the sample server's log, in order.
std::vector<int> PlayFileStarts(const TSampleServerProcess& sample) {
  const std::string log = sample.Log();
  const std::regex request(R"("GET /PlayFile\?file=\d+&quality=\d+&starttime=(\d+) HTTP/1.1" 200)");
  std::vector<int> starts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), request);
       it != std::sregex_iterator(); ++it) {
    starts.push_back(std::stoi((*it)[1].str()));
  }
  return starts;
}

// The row of the File list whose text is `name`, -1 when none is.
int RowNamed(const TListBox* list, std::string_view name) {
  for (int i = 0; i < list->Count(); ++i) {
    if (list->Item(i) == name) return i;
  }
  return -1;
}

// A recording left partway starts again near where VLC was: before the
// client ends VLC it asks it how far it played (get_time), and the next
// pick's PlayFile starts 5 s before that. The recording is made long enough
// to be resumed (kept at least 60 s from the start, more than 3 min before
// the end) and reached by a seek of +60 s, so that VLC plays only seconds.
TEST_F(RealPlayerTest, ARecordingStoppedPartwayStartsAgainWhereVlcLeftIt) {
  TTempFolder root;
  ASSERT_TRUE(MakeClip(root.Path() / "long.ts", 300, kClipCodecs));
  ASSERT_TRUE(MakeClip(root.Path() / "short.ts", 4, kClipCodecs));
  TSampleServerProcess sample({"--root", root.Path().string(), "--ready-after", "0.2"});
  WriteServerSettings("127.0.0.1", sample.Port(), kWrapper, 0, rcPort_);
  TMainForm& f = Start();
  ASSERT_TRUE(WaitUntil([&] { return C().ListBox1->Count() == 2 && Idle(); })) << sample.Log();
  const int longRow = RowNamed(C().ListBox1, "long.ts");
  const int shortRow = RowNamed(C().ListBox1, "short.ts");
  ASSERT_GE(longRow, 0);
  ASSERT_GE(shortRow, 0);
  const auto starts = [&](size_t count) {
    return WaitUntil([&] { return PlayFileStarts(sample).size() >= count; }, 30s);
  };

  Pick(C().ListBox1, longRow);
  const long first = WaitForNewRun({});
  ASSERT_NE(first, 0) << "the client never started the player";
  ASSERT_TRUE(WaitUntil([&] { return Idle() && C().TrackBar1->maximum() > 0; }, 20s));
  ASSERT_TRUE(Listens()) << "VLC's remote-control port never opened";
  f.ButtonClick(5);  // +60 s: the stream restarts from about a minute in
  ASSERT_TRUE(starts(2)) << sample.Log();
  const int seekStart = PlayFileStarts(sample)[1];
  ASSERT_GE(seekStart, 60);
  const long second = WaitForNewRun({first});
  ASSERT_NE(second, 0);

  // VLC plays on from there; what it says it has played is asked on
  // connections that are closed again, leaving the port to the client.
  int played = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (const TResult<int32_t> t = AskPlayedSeconds(rcPort_, 1000ms); t) played = t.Value();
        return played >= 3;
      },
      30s))
      << "VLC never said it played 3 s";

  // The next pick ends it, and the pick after that starts the recording again.
  Pick(C().ListBox1, shortRow);
  EXPECT_TRUE(EndsSoon(second)) << "VLC kept running after the next pick";
  ASSERT_TRUE(starts(3)) << sample.Log();
  EXPECT_EQ(PlayFileStarts(sample)[2], 0) << "the other recording starts at its start";
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 20s));
  ASSERT_TRUE(Listens());
  Pick(C().ListBox1, longRow);
  ASSERT_TRUE(starts(4)) << sample.Log();
  // VLC's time only goes forward, and the client's own clock, which stands
  // in when VLC does not answer within 300 ms, started before VLC played: at
  // least where VLC was last asked; at most 10 s later (the time from that
  // question to the pick, and VLC's start-up when the clock stood in).
  const int resumed = PlayFileStarts(sample)[3];
  const int askedLast = seekStart + played - 5;
  EXPECT_GE(resumed, askedLast) << sample.Log();
  EXPECT_LE(resumed, askedLast + 10) << sample.Log();
  Stop();
}

// The password as the credential store gives it.
class TFixedPasswordStore final : public TPasswordStore {
 public:
  explicit TFixedPasswordStore(std::string password) : password_(std::move(password)) {}
  ReadResult Read() const override { return std::optional<std::string>(password_); }
  TResult<void> Write(const std::string&) const override { return {}; }

 private:
  std::string password_;
};

// A server that asks for a login: VLC gets the URL with it through the
// client's private playlist, the server takes it for the stream, and the
// password is on no command line, the server's included (it has its login
// from its environment).
TEST_F(RealPlayerTest, LoginReachesVlcThroughThePlaylistAndTheServerTakesIt) {
  const std::string password = "Sesame:Open/42";
  TTempFolder root;
  ASSERT_TRUE(MakeClip(root.Path() / "clip.ts", 20, kClipCodecs));
  TSampleServerProcess sample(
      {"--root", root.Path().string(), "--ready-after", "0.2"},
      {{"TAVELIN_SAMPLE_USER", "me"}, {"TAVELIN_SAMPLE_PASSWORD", password}});
  store_ = std::make_shared<TFixedPasswordStore>(password);
  WriteServerSettings("127.0.0.1", sample.Port(), kWrapper, 0, rcPort_, "Username=me\r\n");
  Start();
  ASSERT_TRUE(WaitUntil([&] { return C().ListBox1->Count() == 1; })) << sample.Log();

  Pick(C().ListBox1, 0);
  const long pid = WaitForNewRun({});
  ASSERT_NE(pid, 0) << "the client never started the player";
  const Strings args = Runs()[pid];
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args, ClientArguments(args[0]));
  const fs::path playlist = args[0];
  EXPECT_TRUE(TPrivatePlaylist::IsPlaylistName(playlist.filename().string())) << args[0];

  TVlcRemote remote;
  ASSERT_TRUE(remote.Connect(rcPort_, 20s));
  remote.Greeting();
  EXPECT_TRUE(WaitUntil([&] { return remote.Ask("is_playing") == "1"; }, 10s));
  // Every request needs the login: a stream served is a login taken. VLC
  // says it plays while it is still opening the stream, so this waits.
  EXPECT_TRUE(WaitUntil(
      [&] { return sample.Log().find("\" 200 stream from ffmpeg") != std::string::npos; }, 10s))
      << sample.Log();
  EXPECT_EQ(CommandLinesHolding("Sesame"), Strings{});

  Stop();
  EXPECT_TRUE(EndsSoon(pid)) << "VLC kept running after the window closed";
  EXPECT_FALSE(fs::exists(playlist));
}
#endif

}  // namespace
