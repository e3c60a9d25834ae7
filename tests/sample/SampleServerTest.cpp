// The sample server through its real socket: the built binary runs as a
// child process over a folder of short recordings made with ffmpeg here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/HttpClient.h"
#include "protocol/HttpError.h"
#include "protocol/ListText.h"
#include "protocol/RowKind.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/RawHttp.h"
#include "tests/fixtures/SampleServerProcess.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Code page 932 bytes of the Japanese names used here.
const std::string kBangumi = "\x94\xd4\x91\x67";  // 番組
const std::string kShinya = "\x90\x5b\x96\xe9";   // 深夜
const std::string kNews =                         // ニュース 第1回.ts
    "\x83\x6a\x83\x85\x81\x5b\x83\x58\x20\x91\xe6\x31\x89\xf1.ts";
const std::string kRerun = "\x8d\xc4\x95\xfa\x91\x97.ts";          // 再放送.ts
const std::string kOriginal = "\x8c\xb3\x82\xcc\x89\xe6\x8e\xbf";  // 元の画質
const std::string kFirstChannel =                                  // テスト総合<br>東京
    "\x83\x65\x83\x58\x83\x67\x91\x8d\x8d\x87<br>\x93\x8c\x8b\x9e";

std::vector<std::string> Rows(const std::string& body) {
  return SplitListText(body).ToVector();
}

// Whether `bytes` begin with `packets` MPEG-TS packets: a sync byte 0x47
// every 188 bytes.
void ExpectTransportStream(const std::string& bytes, size_t packets) {
  ASSERT_GE(bytes.size(), packets * 188);
  for (size_t i = 0; i < packets; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[i * 188]), 0x47) << "packet " << i;
  }
}

// Waits until `done` holds; false after ten seconds.
template <typename Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<pid_t> FfmpegChildren(pid_t server) {
  std::vector<pid_t> pids;
  for (const TProcessInfo& child : ChildrenOf(server)) {
    if (child.name == "ffmpeg" && child.state != 'Z') pids.push_back(child.pid);
  }
  return pids;
}

// The descriptors of `pid` (from /proc) from 3 on, with what each names
// ("socket:[1234]", a path).
std::vector<std::string> OpenDescriptors(pid_t pid) {
  std::vector<std::string> open;
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (std::stoi(name) >= 3) open.push_back(name + " -> " + target.string());
  }
  return open;
}

// From now on close_range fails with ENOSYS in this process and the ones it
// starts, as on Linux before 5.9; false when no such filter can be set.
bool RefuseCloseRange() {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A TCP connection to the server on 127.0.0.1 from another loopback
// address, so that the server sees another client.
class TConnectionFrom {
 public:
  // `receiveBuffer`: the socket's receive buffer in bytes, 0 for the default.
  TConnectionFrom(const char* source, uint16_t port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      throw std::runtime_error("cannot connect from " + std::string(source));
    }
  }
  ~TConnectionFrom() { ::close(fd_); }
  TConnectionFrom(const TConnectionFrom&) = delete;
  TConnectionFrom& operator=(const TConnectionFrom&) = delete;

  bool Send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Whether the server has answered or closed within `ms`.
  bool Answered(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // What the server sent before it closed (at most ten seconds' wait).
  std::string ReadToClose() {
    std::string all;
    char chunk[4096];
    ssize_t n = 0;
    while (Answered(10000) && (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0) {
      all.append(chunk, static_cast<size_t>(n));
    }
    return all;
  }
  // The bytes that came next (waiting up to ten seconds), or nothing at
  // the close.
  std::string ReadSome() {
    char chunk[4096];
    const ssize_t n = Answered(10000) ? ::recv(fd_, chunk, sizeof chunk, 0) : 0;
    return std::string(chunk, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
  // What the server sent up to the end of a reply's head (a stream's first
  // bytes may follow it), or up to its close.
  std::string ReadHead() {
    std::string all;
    char chunk[4096];
    ssize_t n = 0;
    while (all.find("\r\n\r\n") == std::string::npos && Answered(10000) &&
           (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0) {
      all.append(chunk, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
};

// One request for `target` from `source`, on a connection of its own.
TRawReply AskFrom(const char* source, uint16_t port, const std::string& target) {
  TConnectionFrom connection(source, port);
  connection.Send("GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
  const std::string all = connection.ReadToClose();
  TRawReply reply;
  const size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.head = all.substr(0, end + 2);
  reply.body = all.substr(end + 4);
  return reply;
}

// Sends `requests` (the last starts a stream) from `source`, each on a
// connection of its own; gives the stream's target ("/stream/...").
std::string StartFrom(const char* source, uint16_t port, const std::vector<std::string>& requests) {
  for (const std::string& request : requests) {
    if (AskFrom(source, port, request).status != 200) return "refused: " + request;
  }
  const std::string url = AskFrom(source, port, "/GetStreamURL").body;
  const size_t path = url.find("/stream/");
  return path == std::string::npos ? "no stream URL: " + url : url.substr(path);
}

const std::vector<std::string> kStartChannel = {"/GetChannelList?space=0",
                                                "/PlayTV?channel=0&quality=3"};
const std::vector<std::string> kStartClip = {"/GetFileList?dir=-1",
                                             "/PlayFile?file=5&quality=0&starttime=0"};

// How many times `part` occurs in `text`.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool Gone(pid_t pid) {
  const std::optional<char> state = ProcessState(pid);
  return !state || *state == 'Z';
}

class SampleServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) return;
    scratch_ = std::make_unique<TTempFolder>();
    base_ = scratch_->Path();
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    fs::create_directories(root_ / "番組" / "深夜");
    fs::create_directories(outside_ / "dir");
    ASSERT_TRUE(
        MakeClip(root_ / "clip.ts", 3, "-c:v libx264 -preset ultrafast -c:a aac -f mpegts"));
    ASSERT_TRUE(
        MakeClip(root_ / "short.mp4", 2, "-c:v mpeg4 -c:a aac"));  // not for MPEG-TS as it is
    for (const fs::path& copy :
         {root_ / "番組" / "ニュース 第1回.ts", root_ / "番組" / "深夜" / "再放送.ts",
          root_ / "a:b.ts", root_ / "bad\xff.ts", root_ / "smile\xF0\x9F\x98\x80.ts",
          root_ / "\"quoted.ts", root_ / ".hidden.ts", outside_ / "secret.ts"}) {
      fs::copy_file(root_ / "clip.ts", copy);
    }
    std::ofstream(root_ / "notes.txt") << "not a recording";
    fs::create_directory_symlink(outside_, root_ / "link-out");
    fs::create_symlink(outside_ / "secret.ts", root_ / "leak.ts");
    fs::create_directory_symlink(root_ / "番組", root_ / "link-in");
  }

  static void TearDownTestSuite() { scratch_.reset(); }

  void SetUp() override {
    if (base_.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed (./run installs them)";
  }

  // Starts a server over the test folder (or `root`), ready at once unless
  // `args` say otherwise.
  std::unique_ptr<TSampleServerProcess> Start(std::vector<std::string> args = {},
                                              const std::map<std::string, std::string>& env = {},
                                              const fs::path& root = {}) {
    args.insert(args.begin(), {"--root", (root.empty() ? root_ : root).string()});
    if (std::find(args.begin(), args.end(), "--ready-after") == args.end()) {
      args.insert(args.end(), {"--ready-after", "0"});
    }
    return std::make_unique<TSampleServerProcess>(args, env);
  }

  std::string Get(const TSampleServerProcess& server, const std::string& request) {
    return client_.Get(server.BaseUrl() + request);
  }

  // Polls the stream URL until it is given; gives its target ("/stream/...").
  std::string WaitForStreamTarget(const TSampleServerProcess& server) {
    std::string url;
    EXPECT_TRUE(Eventually([&] { return !(url = Get(server, "GetStreamURL")).empty(); }));
    const std::string prefix = server.BaseUrl();
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    return url.substr(prefix.size() - 1);
  }

  // Fetches the stream on a connection of its own and reads its head and
  // its first packets.
  std::unique_ptr<TRawConnection> OpenStream(const TSampleServerProcess& server,
                                             const std::string& target, std::string& first) {
    auto connection = std::make_unique<TRawConnection>(server.Port());
    connection->Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const TRawReply head = connection->ReadHead();
    EXPECT_EQ(head.status, 200) << head.head;
    EXPECT_EQ(head.Header("Content-Type"), "video/mp2t");
    first = connection->ReadBytes(188 * 8);
    return connection;
  }

  static inline std::unique_ptr<TTempFolder> scratch_;
  static inline fs::path base_;
  static inline fs::path root_;
  static inline fs::path outside_;
  THttpClient client_;
};

const std::vector<std::string> kTopRows = {"/link-in",
                                           "/" + kBangumi,
                                           "\"quoted.ts",
                                           "a\x81\x46"
                                           "b.ts",
                                           "bad?.ts",
                                           "clip.ts",
                                           "short.mp4",
                                           "smile?.ts"};

TEST_F(SampleServerTest, TopListingHasFoldersThenRecordingsInCodePage932) {
  auto server = Start();
  const std::string body = Get(*server, "GetFileList?dir=-1");
  // Folders as "/" + name, no ".." at the top; a name starting with a quote
  // is sent quoted; links out of the folder, hidden and other files are left out;
  // a colon as second byte would make a directory row and becomes full-width;
  // names that code page 932 cannot hold keep their place with '?'.
  EXPECT_EQ(body, "/link-in\f/" + kBangumi +
                      "\f\"\"\"quoted.ts\"\fa\x81\x46"
                      "b.ts\fbad?.ts"
                      "\fclip.ts\fshort.mp4\fsmile?.ts");
  const std::vector<std::string> rows = Rows(body);
  ASSERT_EQ(rows, kTopRows);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(IsDirectoryRow(rows[i]), i < 2) << rows[i];
}

TEST_F(SampleServerTest, DirectoryWalkByRowIndexAndBack) {
  auto server = Start();
  const std::vector<std::string> bangumi = {"..", "/" + kShinya, kNews};
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), kTopRows);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=1")), bangumi);
  EXPECT_TRUE(IsDirectoryRow(bangumi[0]) && IsDirectoryRow(bangumi[1]) && !IsDirectoryRow(kNews));
  // dir=-1 lists the current directory again.
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), bangumi);
  EXPECT_EQ(Get(*server, "GetFileLength?file=2"), "3");
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=1")), (std::vector<std::string>{"..", kRerun}));
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=0")), bangumi);
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=0")), kTopRows);
  // A link to a folder inside is a folder like any other; its ".." leads
  // to where the folder really is.
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=0")), bangumi);
  EXPECT_EQ(Rows(Get(*server, "GetFileList?dir=0")), kTopRows);
}

TEST_F(SampleServerTest, RowsChosenByIndexWorkWhateverTheirName) {
  auto server = Start();
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), kTopRows);
  for (const int row : {2, 3, 4, 7}) {  // quoted, colon, bad UTF-8, not in code page 932
    EXPECT_EQ(Get(*server, "GetFileLength?file=" + std::to_string(row)), "3") << kTopRows[row];
  }
  EXPECT_EQ(Get(*server, "GetFileLength?file=6"), "2");
}

TEST_F(SampleServerTest, RefusesRowsThatDoNotFitTheRequest) {
  auto server = Start();
  // Before any listing there are no rows to name.
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetFileList?dir=0 HTTP/1.1\r\n\r\n").status, 400);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), kTopRows);
  const std::pair<const char*, int> cases[] = {
      {"GetFileList?dir=5", 400},
      {"GetFileList?dir=8", 400},
      {"GetFileList?dir=-2", 400},
      {"GetFileLength?file=1", 400},
      {"GetFileLength?file=8", 400},
      {"GetFileLength?file=-1", 400},
      {"PlayFile?file=0&quality=0&starttime=0", 400},
  };
  for (const auto& [request, status] : cases) {
    const TRawReply reply =
        RawExchange(server->Port(), "GET /" + std::string(request) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.status, status) << request;
    EXPECT_FALSE(reply.body.empty()) << request;
  }
  // The refusals changed nothing: the listing is still the top one.
  EXPECT_EQ(Get(*server, "GetFileLength?file=5"), "3");
}

TEST_F(SampleServerTest, NothingOutsideTheFolderIsReached) {
  auto server = Start();
  for (const char* target : {"/../GetFileList?dir=-1", "/stream/../../etc/passwd",
                             "/GetFileList/../GetFileList?dir=-1", "/%2e%2e/GetFileList?dir=-1"}) {
    EXPECT_EQ(
        RawExchange(server->Port(), "GET " + std::string(target) + " HTTP/1.1\r\n\r\n").status, 404)
        << target;
  }
  // A folder and a file swapped for links out after they were listed are
  // refused when used.
  const fs::path root = base_ / "swap-root";
  fs::create_directories(root / "swap");
  fs::copy_file(root_ / "clip.ts", root / "x.ts");
  auto swapped = Start({}, {}, root);
  ASSERT_EQ(Rows(Get(*swapped, "GetFileList?dir=-1")), (std::vector<std::string>{"/swap", "x.ts"}));
  fs::remove(root / "swap");
  fs::create_directory_symlink(outside_, root / "swap");
  fs::remove(root / "x.ts");
  fs::create_symlink(outside_ / "secret.ts", root / "x.ts");
  EXPECT_EQ(RawExchange(swapped->Port(), "GET /GetFileList?dir=0 HTTP/1.1\r\n\r\n").status, 403);
  EXPECT_EQ(RawExchange(swapped->Port(), "GET /GetFileLength?file=1 HTTP/1.1\r\n\r\n").status, 403);
  EXPECT_EQ(
      RawExchange(swapped->Port(), "GET /PlayFile?file=1&quality=0&starttime=0 HTTP/1.1\r\n\r\n")
          .status,
      403);
  // Listed afresh, the links out are gone from the rows.
  EXPECT_EQ(Get(*swapped, "GetFileList?dir=-1"), "");
  fs::remove_all(root);
}

TEST_F(SampleServerTest, ARecordingCannotNameAnotherFile) {
  // ffmpeg and ffprobe tell a format by its contents: a ".ts" that is an
  // HLS playlist or an ffconcat list would read the files it names, here
  // one outside the folder and one behind a link that the listing hides.
  const fs::path root = base_ / "playlist-root";
  fs::create_directories(root);
  std::ofstream(root / "hls.ts") << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nfile://"
                                 << (outside_ / "secret.ts").string() << "\n#EXT-X-ENDLIST\n";
  std::ofstream(root / "list.ts") << "ffconcat version 1.0\nfile leak.ts\n";
  fs::create_symlink(outside_ / "secret.ts", root / "leak.ts");
  auto server = Start({}, {}, root);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")),
            (std::vector<std::string>{"hls.ts", "list.ts"}));
  for (const char* row : {"0", "1"}) {
    SCOPED_TRACE(row);
    const std::string file = std::string("file=") + row;
    EXPECT_EQ(
        RawExchange(server->Port(), "GET /GetFileLength?" + file + " HTTP/1.1\r\n\r\n").status,
        500);
    EXPECT_EQ(RawExchange(server->Port(),
                          "GET /PlayFile?" + file + "&quality=0&starttime=0 HTTP/1.1\r\n\r\n")
                  .status,
              500);
  }
  fs::remove_all(root);
}

TEST_F(SampleServerTest, AStreamKeepsTheFileThatWasChecked) {
  // The folder of a started recording is swapped for a link out; a fetch
  // of the stream URL after that still sends the recording that was
  // checked, not the longer one outside.
  const fs::path root = base_ / "late-swap-root";
  const fs::path away = base_ / "late-swap-outside";
  fs::create_directories(root / "swap");
  fs::create_directories(away);
  fs::copy_file(root_ / "clip.ts", root / "swap" / "x.ts");
  ASSERT_TRUE(MakeClip(away / "x.ts", 6, "-c:v libx264 -preset ultrafast -c:a aac -f mpegts"));
  auto server = Start({}, {}, root);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), (std::vector<std::string>{"/swap"}));
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=0")), (std::vector<std::string>{"..", "x.ts"}));
  ASSERT_EQ(Get(*server, "PlayFile?file=1&quality=0&starttime=0"), "OK");
  const std::string target = WaitForStreamTarget(*server);
  fs::rename(root / "swap", root / "swapped");
  fs::create_directory_symlink(away, root / "swap");
  const TRawReply reply = RawExchange(server->Port(), "GET " + target + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
  const fs::path received = base_ / "late-swap-received.ts";
  std::ofstream(received, std::ios::binary) << reply.body;
  const std::optional<double> seconds = ProbeSeconds(received);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_LT(*seconds, 4.5);

  // That fetch has ended and let the file go: a fetch again opens it anew
  // by its name, and is refused while that leads out of the folder or to
  // the file changed. Where it was and as it was, it is sent again.
  const auto fetchAgain = [&] {
    return RawExchange(server->Port(), "GET " + target + " HTTP/1.1\r\n\r\n");
  };
  const TRawReply out = fetchAgain();
  ASSERT_EQ(out.status, 404);
  EXPECT_EQ(out.body, "the recording has gone or changed\n");
  fs::remove(root / "swap");
  fs::rename(root / "swapped", root / "swap");
  const TRawReply back = fetchAgain();
  EXPECT_EQ(back.status, 200);
  ExpectTransportStream(back.body, 8);
  fs::copy_file(away / "x.ts", root / "swap" / "x.ts", fs::copy_options::overwrite_existing);
  EXPECT_EQ(fetchAgain().status, 404);
  fs::remove_all(root);
  fs::remove_all(away);
  fs::remove(received);
}

TEST_F(SampleServerTest, ARecordingReplacedUnderTheSameNameIsReadAgain) {
  // The length of a row is asked for and the row started; a file that
  // changed in between, or since, is not taken for the one read before.
  const fs::path root = base_ / "replace-root";
  fs::create_directories(root);
  fs::copy_file(root_ / "clip.ts", root / "x.ts");
  auto server = Start({}, {}, root);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), (std::vector<std::string>{"x.ts"}));
  EXPECT_EQ(Get(*server, "GetFileLength?file=0"), "3");
  EXPECT_EQ(Get(*server, "GetFileLength?file=0"), "3");
  fs::copy_file(root_ / "short.mp4", root / "x.ts", fs::copy_options::overwrite_existing);
  EXPECT_EQ(Get(*server, "GetFileLength?file=0"), "2");
  fs::resize_file(root / "x.ts", 0);
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetFileLength?file=0 HTTP/1.1\r\n\r\n").status, 500);
  EXPECT_EQ(
      RawExchange(server->Port(), "GET /PlayFile?file=0&quality=0&starttime=0 HTTP/1.1\r\n\r\n")
          .status,
      500);
  fs::remove_all(root);
}

TEST_F(SampleServerTest, AProbeThatDoesNotAnswerIsEnded) {
  // Storage that does not answer (a hung network share, say) makes ffprobe
  // wait for ever; here an ffprobe that never answers stands in for it.
  const fs::path bin = base_ / "silent-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "ffprobe") << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(bin / "ffprobe", fs::perms::owner_all);
  auto server = Start({}, {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                           {"TAVELIN_SAMPLE_PROBE_TIMEOUT", "0.5"}});
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")), kTopRows);
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetFileLength?file=5 HTTP/1.1\r\n\r\n").status, 500);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("no answer within 500 ms") != std::string::npos;
  })) << server->Log();
  EXPECT_TRUE(Eventually([&] { return ChildrenOf(server->Pid()).empty(); }));
  fs::remove_all(bin);
}

TEST_F(SampleServerTest, ChannelAndQualityLists) {
  auto server = Start();
  const std::string terrestrial = Get(*server, "GetChannelList?space=0");
  const std::vector<std::string> rows = Rows(terrestrial);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], kFirstChannel);
  // The client turns the break tag into a line break inside one row.
  EXPECT_EQ(Rows(ReplaceLineBreakTags(terrestrial)).size(), 4u);
  EXPECT_EQ(Rows(Get(*server, "GetChannelList?space=1")).size(), 3u);
  EXPECT_EQ(Rows(Get(*server, "GetChannelList?space=2")).size(), 2u);
  for (const char* bad : {"space=3", "space=-1", "space=", "spaces=1"}) {
    EXPECT_EQ(
        RawExchange(server->Port(), "GET /GetChannelList?" + std::string(bad) + " HTTP/1.1\r\n\r\n")
            .status,
        400)
        << bad;
  }
  EXPECT_EQ(Rows(Get(*server, "GetQualityList")),
            (std::vector<std::string>{kOriginal, "720p", "480p", "360p"}));
}

TEST_F(SampleServerTest, ChannelFile) {
  const fs::path file = base_ / "channels.txt";
  std::ofstream(file) << "# space name\n0 一<br>二\r\n\n2\tOnly CS\n1   ＢＳ\n0 Second\n";
  auto server = Start({"--channels", file.string()});
  EXPECT_EQ(Rows(Get(*server, "GetChannelList?space=0")),
            (std::vector<std::string>{"\x88\xea<br>\x93\xf1", "Second"}));
  EXPECT_EQ(Rows(Get(*server, "GetChannelList?space=1")),
            (std::vector<std::string>{"\x82\x61\x82\x72"}));
  EXPECT_EQ(Rows(Get(*server, "GetChannelList?space=2")), (std::vector<std::string>{"Only CS"}));
  // PlayTV names a row of the last channel list: space 2 has one channel.
  EXPECT_EQ(RawExchange(server->Port(), "GET /PlayTV?channel=1&quality=0 HTTP/1.1\r\n\r\n").status,
            400);
  EXPECT_EQ(Get(*server, "PlayTV?channel=0&quality=0"), "OK");

  std::ofstream(file) << "3 No such space\n";
  std::string output;
  EXPECT_EQ(TSampleServerProcess::RunToEnd({"--root", root_.string(), "--channels", file.string()},
                                           {}, output),
            2);
  EXPECT_NE(output.find("channels.txt:1"), std::string::npos) << output;
}

TEST_F(SampleServerTest, StreamUrlIsEmptyUntilReadyThenPointsAtTheRequestedHost) {
  auto server = Start({"--ready-after", "0.5"});
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetStreamURL HTTP/1.1\r\n\r\n").status, 404);
  ASSERT_FALSE(Get(*server, "GetChannelList?space=0").empty());
  EXPECT_EQ(Get(*server, "PlayTV?channel=2&quality=0"), "OK");
  EXPECT_EQ(Get(*server, "GetStreamURL"), "");
  std::string url;
  ASSERT_TRUE(Eventually([&] { return !(url = Get(*server, "GetStreamURL")).empty(); }));
  const std::string port = std::to_string(server->Port());
  EXPECT_TRUE(std::regex_match(
      url, std::regex("http://127\\.0\\.0\\.1:" + port + "/stream/[0-9a-f]{32}\\.ts")))
      << url;
  // Empty replies to the polls before the URL.
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("\"GET /GetStreamURL HTTP/1.1\" 200 0 bytes") != std::string::npos;
  })) << server->Log();

  // The URL names the host the request was sent to; a Host header that
  // could not stand in a URL gives way to the address that answered.
  const std::string id = url.substr(url.rfind('/'));
  EXPECT_EQ(
      RawExchange(server->Port(), "GET /GetStreamURL HTTP/1.1\r\nHost: tv.example:8080\r\n\r\n")
          .body,
      "http://tv.example:8080/stream" + id);
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetStreamURL HTTP/1.1\r\nHost: a/b@c\r\n\r\n").body,
            "http://127.0.0.1:" + port + "/stream" + id);
}

TEST_F(SampleServerTest, StreamsAreTransportStreams) {
  auto server = Start();
  struct Case {
    const char* name;
    std::vector<std::string> requests;  // the last one starts the stream
  };
  const Case cases[] = {
      {"recording copied", {"GetFileList?dir=-1", "PlayFile?file=5&quality=0&starttime=0"}},
      {"recording transcoded", {"GetFileList?dir=-1", "PlayFile?file=6&quality=3&starttime=0"}},
      {"negative start", {"GetFileList?dir=-1", "PlayFile?file=5&quality=1&starttime=-30"}},
      {"terrestrial channel", {"GetChannelList?space=0", "PlayTV?channel=0&quality=3"}},
      {"CS channel", {"GetChannelList?space=2", "PlayTV?channel=1&quality=-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& request : c.requests) ASSERT_FALSE(Get(*server, request).empty());
    std::string first;
    auto stream = OpenStream(*server, WaitForStreamTarget(*server), first);
    ExpectTransportStream(first, 8);
  }
  // A start past the end gives an empty stream.
  for (const char* start : {"4", "100000"}) {
    ASSERT_EQ(Get(*server, "PlayFile?file=5&quality=0&starttime=" + std::string(start)), "OK");
    const TRawReply empty =
        RawExchange(server->Port(), "GET " + WaitForStreamTarget(*server) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(empty.status, 200) << start;
    EXPECT_EQ(empty.Header("Content-Length"), "0") << start;
  }
}

TEST_F(SampleServerTest, StopAndTheNextStartEndTheFfmpegChild) {
  auto server = Start();
  ASSERT_FALSE(Get(*server, "GetChannelList?space=1").empty());
  ASSERT_EQ(Get(*server, "PlayTV?channel=0&quality=3"), "OK");
  std::string first;
  auto stream = OpenStream(*server, WaitForStreamTarget(*server), first);
  ExpectTransportStream(first, 8);
  const std::vector<pid_t> children = FfmpegChildren(server->Pid());
  ASSERT_EQ(children.size(), 1u);

  // The next start replaces the stream: its ffmpeg ends, the fetch closes.
  ASSERT_EQ(Get(*server, "PlayTV?channel=1&quality=3"), "OK");
  EXPECT_TRUE(stream->WaitForClose());
  EXPECT_TRUE(Eventually([&] { return Gone(children[0]); }));
  const std::string target = WaitForStreamTarget(*server);
  stream = OpenStream(*server, target, first);
  ExpectTransportStream(first, 8);
  const std::vector<pid_t> second = FfmpegChildren(server->Pid());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], children[0]);

  Get(*server, "Stop");
  EXPECT_TRUE(stream->WaitForClose());
  EXPECT_TRUE(Eventually([&] { return FfmpegChildren(server->Pid()).empty(); }));
  EXPECT_TRUE(Gone(second[0]));
  EXPECT_EQ(RawExchange(server->Port(), "GET " + target + " HTTP/1.1\r\n\r\n").status, 404);
}

TEST_F(SampleServerTest, EndingTheServerEndsItsFfmpeg) {
  for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    auto server = Start();
    ASSERT_FALSE(Get(*server, "GetChannelList?space=0").empty());
    ASSERT_EQ(Get(*server, "PlayTV?channel=1&quality=3"), "OK");
    std::string first;
    auto stream = OpenStream(*server, WaitForStreamTarget(*server), first);
    const std::vector<pid_t> children = FfmpegChildren(server->Pid());
    ASSERT_EQ(children.size(), 1u);
    const int status = server->SignalAndWait(signal);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server->Log();
    }
    EXPECT_TRUE(Eventually([&] { return Gone(children[0]); }));
    EXPECT_TRUE(stream->WaitForClose());
  }
}

TEST_F(SampleServerTest, EndsCleanlyWithManyConnectionsMidRequest) {
  // Connections caught at every stage when the signal comes: half a head
  // sent, a probe running, a stream being sent. The server must wait for
  // every connection's thread before it takes itself apart.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto server = Start();
    ASSERT_FALSE(Get(*server, "GetChannelList?space=0").empty());
    ASSERT_EQ(Get(*server, "PlayTV?channel=0&quality=3"), "OK");
    std::string first;
    auto stream = OpenStream(*server, WaitForStreamTarget(*server), first);
    std::vector<std::unique_ptr<TRawConnection>> connections;
    for (int i = 0; i < 40; ++i) {
      connections.push_back(std::make_unique<TRawConnection>(server->Port()));
      connections.back()->Send(i % 2 == 0 ? "GET /GetFileList?dir=-1 HTTP/1.1\r\nHost: x"
                                          : "GET /GetFileList?dir=-1 HTTP/1.1\r\n\r\n"
                                            "GET /GetFileLength?file=5 HTTP/1.1\r\n\r\n");
    }
    const int status = server->SignalAndWait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server->Log();
    EXPECT_NE(server->Log().find("stopped"), std::string::npos) << server->Log();
    EXPECT_EQ(server->Log().find("Sanitizer"), std::string::npos) << server->Log();
    EXPECT_TRUE(stream->WaitForClose());
  }
}

TEST_F(SampleServerTest, NoDescriptorOfTheServerLeaksIntoFfmpeg) {
  // Once with close_range at hand, once as on a kernel without it (in a
  // process of its own, where the filter that refuses it is set).
  // Gives what the stream's ffmpeg holds from descriptor 3 on.
  const auto ffmpegHolds = [this]() -> std::vector<std::string> {
    auto server = Start();
    std::vector<std::unique_ptr<TRawConnection>> idle;  // sockets the server holds
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<TRawConnection>(server->Port()));
    if (Get(*server, "GetChannelList?space=0").empty()) return {"no channel list"};
    if (Get(*server, "PlayTV?channel=0&quality=3") != "OK") return {"no start"};
    std::string first;
    auto stream = OpenStream(*server, WaitForStreamTarget(*server), first);
    const std::vector<pid_t> children = FfmpegChildren(server->Pid());
    if (children.size() != 1) return {"no ffmpeg"};
    return OpenDescriptors(children[0]);
  };
  const auto checkInChild = [&](bool refuseCloseRange) {
    if (refuseCloseRange && !RefuseCloseRange()) std::_Exit(77);
    const std::vector<std::string> held = ffmpegHolds();  // the server has ended here
    for (const std::string& fd : held) std::fprintf(stderr, "ffmpeg holds %s\n", fd.c_str());
    std::_Exit(held.empty() ? 0 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "without close_range" : "with close_range");
    EXPECT_EXIT(checkInChild(refuse), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(SampleServerTest, WhatFfprobeAndFfmpegPrintCannotForgeALogLine) {
  // A file name holding line breaks and a log line of its own (a file name
  // has no slash); the file is no recording, so ffprobe complains, naming it.
  const fs::path root = base_ / "forge-root";
  fs::create_directories(root);
  const std::string forged = "2099-01-01 00:00:00.000 127.0.0.1 \"GET ?Forged\" 200 2 bytes";
  std::ofstream(root / ("x\n" + forged + "\n.ts")) << "not a recording";
  auto server = Start({}, {}, root);
  ASSERT_EQ(Rows(Get(*server, "GetFileList?dir=-1")).size(), 1u);
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetFileLength?file=0 HTTP/1.1\r\n\r\n").status, 500);
  EXPECT_TRUE(Eventually([&] { return server->Log().find("ffprobe pid ") != std::string::npos; }))
      << server->Log();
  EXPECT_EQ(server->Log().find("\n" + forged), std::string::npos) << server->Log();
  fs::remove_all(root);
}

TEST_F(SampleServerTest, OneAddressCannotTakeEveryConnection) {
  // 130 idle connections from one address (more than the server holds in
  // all); another address is still served, and each refusal is logged.
  auto server = Start();
  std::vector<std::unique_ptr<TConnectionFrom>> idle;
  for (int i = 0; i < 130; ++i) {
    idle.push_back(std::make_unique<TConnectionFrom>("127.0.0.2", server->Port()));
  }
  EXPECT_EQ(idle.back()->ReadToClose().substr(0, 12), "HTTP/1.1 503");
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetQualityList HTTP/1.1\r\n\r\n").status, 200);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("127.0.0.2 refused: too many connections from this address") !=
           std::string::npos;
  })) << server->Log();
}

TEST_F(SampleServerTest, ARequestHeadMustComeWholeInTime) {
  // A head sent a line at a time, on and on, is cut off at the head
  // time-out; so is a connection that sends nothing.
  auto server = Start({}, {{"TAVELIN_SAMPLE_HEAD_TIMEOUT", "0.5"}});
  TConnectionFrom trickle("127.0.0.1", server->Port());
  TConnectionFrom silent("127.0.0.1", server->Port());
  ASSERT_TRUE(trickle.Send("GET /GetQualityList HTTP/1.1\r\n"));
  for (int i = 0; i < 50 && !trickle.Answered(200); ++i) trickle.Send("X-Trickle: 1\r\n");
  EXPECT_EQ(trickle.ReadToClose().substr(0, 12), "HTTP/1.1 408");
  EXPECT_EQ(silent.ReadToClose().substr(0, 12), "HTTP/1.1 408");
  // The line is logged after the reply has gone.
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("\"GET /GetQualityList HTTP/1.1\" 408") != std::string::npos;
  })) << server->Log();
  // A client that sends its requests at once is not hurried.
  EXPECT_EQ(Rows(Get(*server, "GetQualityList")).size(), 4u);
}

TEST_F(SampleServerTest, AStreamReaderThatStopsReadingIsLetGo) {
  // A player that fetches a live channel and never reads, or reads a while
  // and then stops: by then the kernel has grown the server's send buffer,
  // which the lowest quality's stream would take long to fill. Once the
  // reader has taken nothing for the send time-out, whatever the buffers
  // still take, the connection and its ffmpeg end.
  struct Case {
    const char* name;
    const char* quality;
    std::chrono::milliseconds reading;
  };
  const Case cases[] = {
      {"never reads", "0", 0ms},
      {"reads a while, then stops", "3", 3000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Start({}, {{"TAVELIN_SAMPLE_SEND_TIMEOUT", "0.5"}});
    ASSERT_FALSE(Get(*server, "GetChannelList?space=0").empty());
    ASSERT_EQ(Get(*server, "PlayTV?channel=0&quality=" + std::string(c.quality)), "OK");
    TConnectionFrom reader("127.0.0.1", server->Port(), 4096);
    ASSERT_TRUE(reader.Send("GET " + WaitForStreamTarget(*server) + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(Eventually([&] { return FfmpegChildren(server->Pid()).size() == 1; }));
    const auto stop = std::chrono::steady_clock::now() + c.reading;
    while (std::chrono::steady_clock::now() < stop) ASSERT_FALSE(reader.ReadSome().empty());
    EXPECT_TRUE(Eventually([&] { return FfmpegChildren(server->Pid()).empty(); }));
    EXPECT_TRUE(Eventually([&] {
      return server->Log().find("127.0.0.1 stream let go: nothing taken for 0.5 s\n") !=
             std::string::npos;
    })) << server->Log();
  }
}

TEST_F(SampleServerTest, StreamsAreCappedInAllAndByAddress) {
  // Two streams in all, one to an address; three addresses have each
  // started a channel, and fetch streams in turn, each fetch kept open.
  auto server = Start({"--max-streams", "2", "--max-address-streams", "1"});
  std::map<std::string, std::string> target;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    target[address] = StartFrom(address, server->Port(), kStartChannel);
    ASSERT_EQ(target[address].substr(0, 8), "/stream/") << target[address];
  }
  struct Step {
    const char* fetcher;
    const char* owner;  // whose stream is fetched
    int status;
    const char* refusal;  // logged for a 503
  };
  const Step steps[] = {
      {"127.0.0.2", "127.0.0.2", 200, ""},  // the first stream
      {"127.0.0.2", "127.0.0.3", 503, "too many streams to this address"},
      {"127.0.0.2", "127.0.0.2", 200, ""},  // the same stream again: a player reconnecting
      {"127.0.0.3", "127.0.0.3", 200, ""},  // the second in all
      {"127.0.0.4", "127.0.0.4", 503, "too many streams"},
  };
  std::vector<std::unique_ptr<TConnectionFrom>> fetches;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.fetcher) + " fetching the stream of " + step.owner);
    const std::string request = "GET " + target[step.owner] + " HTTP/1.1";
    fetches.push_back(std::make_unique<TConnectionFrom>(step.fetcher, server->Port()));
    fetches.back()->Send(request + "\r\n\r\n");
    EXPECT_EQ(fetches.back()->ReadHead().substr(0, 12), "HTTP/1.1 " + std::to_string(step.status));
    if (step.status != 503) continue;
    // One log line that says why.
    const std::string line = std::string(step.fetcher) + " \"" + request + "\" 503 " + step.refusal;
    EXPECT_TRUE(Eventually([&] { return CountOf(server->Log(), line + "\n") > 0; }));
    EXPECT_EQ(CountOf(server->Log(), line + "\n"), 1u) << server->Log();
  }
  // A stream that ends makes room for another.
  EXPECT_EQ(AskFrom("127.0.0.3", server->Port(), "/Stop").body, "OK");
  TConnectionFrom late("127.0.0.4", server->Port());
  late.Send("GET " + target["127.0.0.4"] + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(late.ReadHead().substr(0, 12), "HTTP/1.1 200");
}

TEST_F(SampleServerTest, AStreamThatEndedHoldsNoDescriptor) {
  // The descriptors of the server before and after each fetch of a stream,
  // the first and one again: none stays open, not even the recording, which
  // the fetch again opens anew.
  struct Case {
    const char* name;
    std::vector<std::string> start;
    bool readToEnd;  // else the player goes after the head
  };
  const Case cases[] = {
      {"live channel, the player goes", kStartChannel, false},
      {"recording sent to its end", kStartClip, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Start();
    const std::vector<std::string> before = OpenDescriptors(server->Pid());
    const auto unchanged = [&] { return OpenDescriptors(server->Pid()) == before; };
    const std::string target = StartFrom("127.0.0.2", server->Port(), c.start);
    for (const char* fetchName : {"first fetch", "fetch again"}) {
      SCOPED_TRACE(fetchName);
      {
        TConnectionFrom fetch("127.0.0.2", server->Port());
        fetch.Send("GET " + target + " HTTP/1.1\r\n\r\n");
        ASSERT_EQ(fetch.ReadHead().substr(0, 12), "HTTP/1.1 200");
        ASSERT_TRUE(Eventually([&] { return !FfmpegChildren(server->Pid()).empty(); }));
        if (c.readToEnd) {
          EXPECT_GT(fetch.ReadToClose().size(), 188u * 8);
        }
      }
      ASSERT_TRUE(Eventually([&] { return FfmpegChildren(server->Pid()).empty(); }));
      EXPECT_TRUE(Eventually(unchanged)) << testing::PrintToString(before) << " became "
                                         << testing::PrintToString(OpenDescriptors(server->Pid()));
    }
  }
}

TEST_F(SampleServerTest, AddressesThatPlayedHoldNoDescriptor) {
  // Each address plays a recording to its end: the server holds no more
  // descriptors after eight of them than before, so no number of addresses
  // can take them all.
  auto server = Start();
  const std::vector<std::string> before = OpenDescriptors(server->Pid());
  for (int i = 2; i < 10; ++i) {
    const std::string address = "127.0.0." + std::to_string(i);
    const std::string target = StartFrom(address.c_str(), server->Port(), kStartClip);
    ASSERT_EQ(target.substr(0, 8), "/stream/") << address << ": " << target;
    EXPECT_EQ(AskFrom(address.c_str(), server->Port(), target).status, 200) << address;
  }
  EXPECT_TRUE(Eventually([&] { return FfmpegChildren(server->Pid()).empty(); }));
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(server->Pid()) == before; }))
      << testing::PrintToString(before) << " became "
      << testing::PrintToString(OpenDescriptors(server->Pid()));
}

TEST_F(SampleServerTest, AnAddressWithoutRequestsIsForgotten) {
  // Long enough that a busy machine's slow start of a stream does not let
  // the address go between its own requests.
  auto server = Start({"--session-timeout", "2"});
  const std::vector<std::string> before = OpenDescriptors(server->Pid());
  // An address that fetched a recording whole: its rows and its stream go.
  const std::string clip = StartFrom("127.0.0.2", server->Port(), kStartClip);
  ASSERT_EQ(AskFrom("127.0.0.2", server->Port(), clip).status, 200);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("127.0.0.2 forgotten after 2 s without a request\n") !=
           std::string::npos;
  })) << server->Log();
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(server->Pid()) == before; }))
      << testing::PrintToString(before) << " became "
      << testing::PrintToString(OpenDescriptors(server->Pid()));
  EXPECT_EQ(AskFrom("127.0.0.2", server->Port(), clip).status, 404);
  EXPECT_EQ(AskFrom("127.0.0.2", server->Port(), "/GetFileLength?file=5").status, 400);

  // An address whose stream is being sent is kept, however long it asks
  // nothing: another address that came later is forgotten first.
  const std::string live = StartFrom("127.0.0.3", server->Port(), kStartChannel);
  TConnectionFrom watching("127.0.0.3", server->Port());
  watching.Send("GET " + live + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(watching.ReadHead().substr(0, 12), "HTTP/1.1 200");
  ASSERT_EQ(AskFrom("127.0.0.4", server->Port(), "/GetChannelList?space=0").status, 200);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("127.0.0.4 forgotten") != std::string::npos;
  })) << server->Log();
  EXPECT_EQ(server->Log().find("127.0.0.3 forgotten"), std::string::npos) << server->Log();
  EXPECT_TRUE(AskFrom("127.0.0.3", server->Port(), "/GetStreamURL").body.ends_with(live));
  EXPECT_FALSE(watching.ReadSome().empty());  // still sending
}

TEST_F(SampleServerTest, AddressesBeyondTheLimitAreForgottenLeastRecentFirst) {
  // Three addresses are kept. Each of three lists the folder, the first
  // asks again; a fourth makes the server forget the one seen least
  // recently, whose rows are then gone as for an address never seen.
  auto server = Start({"--max-addresses", "3"});
  const auto lengthOfRow5 = [&](const char* address) {
    return AskFrom(address, server->Port(), "/GetFileLength?file=5").status;
  };
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    ASSERT_EQ(AskFrom(address, server->Port(), "/GetFileList?dir=-1").status, 200) << address;
  }
  ASSERT_EQ(lengthOfRow5("127.0.0.2"), 200);
  ASSERT_EQ(AskFrom("127.0.0.5", server->Port(), "/GetFileList?dir=-1").status, 200);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find(
               "127.0.0.3 forgotten: 3 addresses are kept, and it was seen least recently\n") !=
           std::string::npos;
  })) << server->Log();
  EXPECT_EQ(lengthOfRow5("127.0.0.2"), 200);
  EXPECT_EQ(lengthOfRow5("127.0.0.4"), 200);
  // No rows, as for a new address, which makes room in turn.
  EXPECT_EQ(lengthOfRow5("127.0.0.3"), 400);
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("127.0.0.5 forgotten: ") != std::string::npos;
  })) << server->Log();
  EXPECT_EQ(CountOf(server->Log(), " forgotten: "), 2u) << server->Log();
}

TEST_F(SampleServerTest, AnAddressWhoseStreamIsSentIsKeptWhenRoomIsMade) {
  // Three addresses are kept; the first watches a channel. The addresses
  // that come later make room by forgetting the others, whose stream ends,
  // never the one that is watching.
  auto server = Start({"--max-addresses", "3"});
  const std::string live = StartFrom("127.0.0.2", server->Port(), kStartChannel);
  TConnectionFrom watching("127.0.0.2", server->Port());
  watching.Send("GET " + live + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(watching.ReadHead().substr(0, 12), "HTTP/1.1 200");
  const std::string started = StartFrom("127.0.0.3", server->Port(), kStartChannel);
  ASSERT_EQ(started.substr(0, 8), "/stream/") << started;
  for (const char* address : {"127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"}) {
    ASSERT_EQ(AskFrom(address, server->Port(), "/GetChannelList?space=0").status, 200) << address;
  }
  EXPECT_TRUE(Eventually([&] { return CountOf(server->Log(), " forgotten: ") == 3; }))
      << server->Log();
  EXPECT_NE(server->Log().find("127.0.0.3 forgotten: "), std::string::npos) << server->Log();
  EXPECT_EQ(server->Log().find("127.0.0.2 forgotten"), std::string::npos) << server->Log();
  EXPECT_EQ(AskFrom("127.0.0.3", server->Port(), started).status, 404);
  EXPECT_FALSE(watching.ReadSome().empty());  // still sending
  EXPECT_TRUE(AskFrom("127.0.0.2", server->Port(), "/GetStreamURL").body.ends_with(live));
}

TEST_F(SampleServerTest, LoginIsAskedForWhenSet) {
  auto server = Start({"--user", "viewer"}, {{"TAVELIN_SAMPLE_PASSWORD", "s3cret"}});
  const std::pair<const char*, const char*> refused[] = {
      {"no credentials", ""},
      {"wrong password", "Authorization: Basic dmlld2VyOndyb25n\r\n"},  // viewer:wrong
      {"other scheme", "Authorization: Bearer dmlld2VyOnMzY3JldA==\r\n"},
  };
  for (const auto& [name, header] : refused) {
    const TRawReply reply = RawExchange(
        server->Port(), "GET /GetQualityList HTTP/1.1\r\n" + std::string(header) + "\r\n");
    EXPECT_EQ(reply.status, 401) << name;
    EXPECT_EQ(reply.Header("WWW-Authenticate").substr(0, 6), "Basic ") << name;
  }
  EXPECT_THROW((void)Get(*server, "GetQualityList"), THttpError);
  client_.SetBasicAuthentication("viewer", "s3cret");
  EXPECT_EQ(Rows(Get(*server, "GetQualityList")).size(), 4u);
  ASSERT_EQ(Get(*server, "PlayTV?channel=0&quality=3"), "OK");
  // The stream itself wants the login too.
  const std::string target = WaitForStreamTarget(*server);
  EXPECT_EQ(RawExchange(server->Port(), "GET " + target + " HTTP/1.1\r\n\r\n").status, 401);

  // A user name without a password is a mistake, not a login without one.
  std::string output;
  EXPECT_EQ(TSampleServerProcess::RunToEnd({"--root", root_.string(), "--user", "viewer"},
                                           {{"TAVELIN_SAMPLE_PASSWORD", ""}}, output),
            2);
}

TEST_F(SampleServerTest, MalformedRequestsGetAShortExplanation) {
  auto server = Start();
  ASSERT_FALSE(Get(*server, "GetFileList?dir=-1").empty());
  const std::pair<const char*, int> cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET /GetQualityList HTTP/2.0\r\n\r\n", 400},
      {"GET  /GetQualityList HTTP/1.1\r\n\r\n", 400},
      {"GET /GetQualityList HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET /GetFileList HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir=1x HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir=+1 HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir=0x1 HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir=99999999999 HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir=1&dir=2 HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileList?dir HTTP/1.1\r\n\r\n", 400},
      {"GET /PlayFile?file=5&quality=0 HTTP/1.1\r\n\r\n", 400},
      {"GET /PlayTV?channel=0 HTTP/1.1\r\n\r\n", 400},
      {"GET /GetFileLength?file=five HTTP/1.1\r\n\r\n", 400},
      {"GET /getfilelist?dir=-1 HTTP/1.1\r\n\r\n", 404},
      {"GET /Nothing HTTP/1.1\r\n\r\n", 404},
      {"POST /GetQualityList HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
  };
  for (const auto& [request, status] : cases) {
    const TRawReply reply = RawExchange(server->Port(), request);
    EXPECT_EQ(reply.status, status) << request;
    EXPECT_FALSE(reply.body.empty()) << request;
    EXPECT_LT(reply.body.size(), 80u) << request;
  }
  // A header that never ends is cut off.
  EXPECT_EQ(RawExchange(server->Port(), "GET /GetQualityList HTTP/1.1\r\nX: " +
                                            std::string(20000, 'x') + "\r\n\r\n")
                .status,
            431);
}

TEST_F(SampleServerTest, ABodyLengthMustBeOneNumber) {
  auto server = Start();
  struct Case {
    const char* headers;
    const char* body;
    int status;
  };
  const Case cases[] = {
      {"Content-Length: 5", "hello", 200},
      {"Content-Length: 5\r\nContent-Length: 5", "hello", 200},
      {"Content-Length: 5, 5", "hello", 400},
      {"Content-Length: 5\r\nContent-Length: 6", "hello", 400},
      {"Content-Length: 5\r\ncontent-length: 0", "hello", 400},
      {"Content-Length: five", "", 400},
      {"Content-Length: -5", "", 400},
      {"Content-Length: +5", "hello", 400},
      {"Content-Length: ", "", 400},
      {"Content-Length: 65537", "", 413},
      {"Content-Length: 99999999999999999999", "", 413},
  };
  for (const Case& c : cases) {
    const TRawReply reply =
        RawExchange(server->Port(), "GET /GetQualityList HTTP/1.1\r\n" + std::string(c.headers) +
                                        "\r\n\r\n" + c.body);
    EXPECT_EQ(reply.status, c.status) << c.headers;
  }
}

TEST_F(SampleServerTest, AnOverlongHeadIsLoggedOnOneLine) {
  // Carriage returns in a refused head, at its end and inside it, are
  // escaped in the log line, which ends at the line feed.
  auto server = Start();
  const std::string many(20000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"long header line", "GET /GetQualityList HTTP/1.1\r\nX: " + many + "\r\n\r\n"},
      {"long request line, no line end yet", "GET /" + many + "\r"},
      {"carriage returns inside", "GET /a\rb\r HTTP/1.1\r\nX: " + many + "\r\n\r\n"},
  };
  for (const auto& [name, request] : cases) {
    EXPECT_EQ(RawExchange(server->Port(), request).status, 431) << name;
  }
  ASSERT_TRUE(Eventually([&] {
    return CountOf(server->Log(), " 431 request header too large\n") == std::size(cases);
  })) << server->Log();
  EXPECT_EQ(server->Log().find('\r'), std::string::npos) << server->Log();
  EXPECT_NE(server->Log().find("\"GET /a\\x0Db\\x0D HTTP/1.1\" 431"), std::string::npos)
      << server->Log();
}

TEST_F(SampleServerTest, ARecordingOrFolderDeletedAfterTheListingIsNotFound) {
  const fs::path root = base_ / "delete-root";
  fs::create_directories(root / "sub");
  fs::copy_file(root_ / "clip.ts", root / "x.ts");
  fs::copy_file(root_ / "clip.ts", root / "sub" / "y.ts");
  auto server = Start({}, {}, root);
  const std::vector<std::string> rows = Rows(Get(*server, "GetFileList?dir=-1"));
  ASSERT_EQ(rows.size(), 2u);
  const size_t file = rows[0] == "x.ts" ? 0 : 1;
  ASSERT_EQ(rows[file], "x.ts");
  const std::string f = std::to_string(file), d = std::to_string(1 - file);
  fs::remove_all(root / "sub");
  fs::remove(root / "x.ts");
  const std::pair<std::string, std::string> cases[] = {
      {"GetFileLength?file=" + f, "no such file\n"},
      {"PlayFile?file=" + f + "&quality=0&starttime=0", "no such file\n"},
      {"GetFileList?dir=" + d, "no such directory\n"},
  };
  for (const auto& [request, body] : cases) {
    const TRawReply reply = RawExchange(server->Port(), "GET /" + request + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.status, 404) << request;
    EXPECT_EQ(reply.body, body) << request;
  }
  fs::remove_all(root);
}

TEST_F(SampleServerTest, StreamIdsAre128RandomBits) {
  auto server = Start();
  ASSERT_FALSE(Get(*server, "GetChannelList?space=0").empty());
  const std::regex url("http://127\\.0\\.0\\.1:" + std::to_string(server->Port()) +
                       "/stream/([0-9a-f]{32})\\.ts");
  std::set<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(Get(*server, "PlayTV?channel=0&quality=3"), "OK");
    const std::string given = Get(*server, "GetStreamURL");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(given, match, url)) << given;
    ids.insert(match[1].str());
  }
  EXPECT_EQ(ids.size(), 64u);
}

TEST_F(SampleServerTest, KeepsTheConnectionForTheNextRequest) {
  auto server = Start();
  TRawConnection connection(server->Port());
  // Two requests at once, the second with bare line feeds, then one that
  // asks for the close.
  connection.Send(
      "GET /GetQualityList HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /GetFileList?dir=-1 HTTP/1.1\nHost: 127.0.0.1\n\n");
  const TRawReply first = connection.ReadReply();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Connection"), "");
  EXPECT_EQ(Rows(first.body).front(), kOriginal);
  const TRawReply second = connection.ReadReply();
  EXPECT_EQ(Rows(second.body), kTopRows);
  EXPECT_EQ(second.Header("Content-Length"), std::to_string(second.body.size()));
  connection.Send("GET /GetFileLength?file=5 HTTP/1.1\r\nConnection: close\r\n\r\n");
  const TRawReply last = connection.ReadReply();
  EXPECT_EQ(last.body, "3");
  EXPECT_EQ(last.Header("Connection"), "close");
  EXPECT_TRUE(connection.WaitForClose());
  // One log line per request (written before the reply; read here through a pipe).
  EXPECT_TRUE(Eventually([&] {
    return server->Log().find("127.0.0.1 \"GET /GetFileLength?file=5 HTTP/1.1\" 200") !=
           std::string::npos;
  })) << server->Log();
}

}  // namespace
