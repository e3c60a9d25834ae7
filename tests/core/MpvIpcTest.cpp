// mpv's JSON IPC: its endpoint, the quit command and the played-time question
// against a scripted mpv on a real Unix socket that writes exact bytes, and
// against the stand-in player speaking the IPC (a Unix socket on Linux, a
// named pipe on Windows).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/MpvIpc.h"
#include "player/PlayerCommand.h"
#include "player/PlayerProcess.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/fixtures/TempFolder.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <mutex>
#endif

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

#ifndef _WIN32

// What the scripted mpv does with its one connection.
struct TScript {
  std::vector<std::string> pieces;  // written after the question, 20 ms apart
  bool close = false;  // closes after the last piece; else holds until the asker closes
};

// mpv's IPC on a Unix socket at `path` that serves one connection by its
// script and keeps every byte it read.
class TScriptedMpv {
 public:
  TScriptedMpv(const fs::path& path, TScript script)
      : script_(std::move(script)), acceptor_(io_, asio::local::stream_protocol::endpoint(path)) {
    acceptor_.async_accept(socket_, [this](const asio::error_code& e) {
      if (!e) ReadQuestion();
    });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TScriptedMpv() {
    asio::post(io_, [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      socket_.close(ignored);
      timer_.cancel();
    });
    thread_.join();
  }
  TScriptedMpv(const TScriptedMpv&) = delete;
  TScriptedMpv& operator=(const TScriptedMpv&) = delete;

  // Every byte read, once the asker has closed (or so far).
  [[nodiscard]] std::string Received() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Whether the asker closed its side.
  [[nodiscard]] bool SawClose() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void ReadQuestion() {
    asio::async_read_until(socket_, asio::dynamic_buffer(pending_), '\n',
                           [this](const asio::error_code& e, std::size_t n) {
                             Keep(pending_.substr(0, e ? pending_.size() : n), bool(e));
                             if (e) return;
                             pending_.erase(0, n);
                             Write(0);
                           });
  }
  void Keep(const std::string& bytes, bool closed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    received_ += bytes;
    closed_ = closed_ || closed;
  }
  void Write(std::size_t k) {
    if (k == script_.pieces.size()) {
      if (!script_.close) return Hold();
      asio::error_code ignored;
      socket_.shutdown(asio::local::stream_protocol::socket::shutdown_send, ignored);
      socket_.close(ignored);
      return;
    }
    asio::async_write(socket_, asio::buffer(script_.pieces[k]),
                      [this, k](const asio::error_code& e, std::size_t) {
                        if (e) return;
                        timer_.expires_after(20ms);
                        timer_.async_wait([this, k](const asio::error_code& w) {
                          if (!w) Write(k + 1);
                        });
                      });
  }
  // Reads and keeps until the asker closes.
  void Hold() {
    socket_.async_read_some(asio::buffer(sink_), [this](const asio::error_code& e, std::size_t n) {
      Keep(pending_ + std::string(sink_.data(), n), bool(e));
      pending_.clear();
      if (!e) Hold();
    });
  }

  TScript script_;
  asio::io_context io_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::local::stream_protocol::socket socket_{io_};
  asio::steady_timer timer_{io_};
  std::string pending_;
  std::array<char, 256> sink_{};
  mutable std::mutex mutex_;
  std::string received_;
  bool closed_ = false;
  std::thread thread_;
};

bool WaitUntilClosed(const TScriptedMpv& mpv) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!mpv.SawClose()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

const std::string kReply = "{\"data\":12.345000,\"request_id\":0,\"error\":\"success\"}\n";
const std::string kEvents = "{\"event\":\"playback-restart\"}\n{\"event\":\"audio-reconfig\"}\n";

class MpvIpcTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path Socket() const { return folder_.Path() / "mpv.sock"; }
  TTempFolder folder_;
};

// mpv's reply, wherever its line is cut and whatever events come first.
TEST_F(MpvIpcTest, ReadsThePlayedSecondsFromTheReply) {
  struct TCase {
    const char* name;
    TScript script;
    int32_t seconds;
  };
  const std::vector<TCase> cases = {
      {"the reply alone", {{kReply}}, 12},
      {"events first", {{kEvents, kReply}}, 12},
      {"events and the reply in one piece", {{kEvents + kReply}}, 12},
      {"the reply cut in three", {{"{\"data\":75", "4.9,\"error\":\"succ", "ess\"}\n"}}, 754},
      {"the reply without its line end, then the close",
       {{"{\"data\":3,\"error\":\"success\"}"}, true},
       3},
  };
  for (const TCase& c : cases) {
    fs::remove(Socket());
    TScriptedMpv mpv(Socket(), c.script);
    const TResult<int32_t> told = AskMpvPlayedSeconds(Socket().string(), 5s);
    ASSERT_TRUE(told) << c.name << ": " << told.Error();
    EXPECT_EQ(told.Value(), c.seconds) << c.name;
    // The asker closes once it has the reply (a closing mpv sees nothing after it).
    if (!c.script.close) {
      EXPECT_TRUE(WaitUntilClosed(mpv)) << c.name;
    }
    EXPECT_EQ(mpv.Received(), kMpvAskTimePos) << c.name;
  }
}

// An error reply, a reply without a time, no reply in time, a closed
// connection and lines that are no JSON: no played time, and the reason.
TEST_F(MpvIpcTest, FailsWhenTheReplyTellsNoTime) {
  struct TCase {
    const char* name;
    TScript script;
    std::chrono::milliseconds limit;
    const char* reason;  // a part of the reason given
  };
  const std::string noise = "{\"event\":\"" + std::string(kMpvReplyLimit, 'x') + "\"}\n";
  const std::vector<TCase> cases = {
      {"an error reply",
       {{"{\"request_id\":0,\"error\":\"property unavailable\"}\n"}},
       5s,
       "property unavailable"},
      {"events, then an error reply",
       {{kEvents, "{\"error\":\"property unavailable\"}\n"}},
       5s,
       "property unavailable"},
      {"a reply with no number", {{"{\"data\":null,\"error\":\"success\"}\n"}}, 5s, "number"},
      {"no reply, held open", {{}}, 200ms, "no answer"},
      {"events only, held open", {{kEvents}}, 200ms, "no answer"},
      {"closed at once", {{}, true}, 5s, "closed"},
      {"events, then the close", {{kEvents}, true}, 5s, "closed"},
      {"a line that is no JSON", {{"OK\n", kReply}}, 5s, "JSON"},
      {"more than the bound before a reply", {{noise}}, 5s, "bytes"},
  };
  for (const TCase& c : cases) {
    fs::remove(Socket());
    TScriptedMpv mpv(Socket(), c.script);
    const TResult<int32_t> told = AskMpvPlayedSeconds(Socket().string(), c.limit);
    ASSERT_FALSE(told) << c.name << ": told " << told.Value();
    EXPECT_NE(told.Error().find(c.reason), std::string::npos) << c.name << ": " << told.Error();
  }
}

TEST_F(MpvIpcTest, QuitIsSentAsItsExactLineAndTheConnectionClosed) {
  TScriptedMpv mpv(Socket(), {});
  ASSERT_TRUE(SendMpvCommand(Socket().string(), kMpvQuit));
  EXPECT_TRUE(WaitUntilClosed(mpv));
  EXPECT_EQ(mpv.Received(), "{\"command\":[\"quit\"]}\n");
}

// Nothing at the path, or a socket left by an mpv that has ended: the
// command and the question fail with a reason that names the endpoint.
TEST_F(MpvIpcTest, FailsWithAReasonWhenNothingListens) {
  const fs::path left = folder_.Path() / "left.sock";
  {
    // A socket file nothing listens on any more, as an mpv that crashed leaves it.
    asio::io_context io;
    asio::local::stream_protocol::acceptor acceptor(io,
                                                    asio::local::stream_protocol::endpoint(left));
  }
  ASSERT_TRUE(fs::exists(left));
  for (const fs::path& path : {folder_.Path() / "none.sock", left}) {
    const TResult<void> sent = SendMpvCommand(path.string(), kMpvQuit);
    ASSERT_FALSE(sent) << path;
    EXPECT_NE(sent.Error().find(path.string()), std::string::npos) << sent.Error();
    const TResult<int32_t> told = AskMpvPlayedSeconds(path.string());
    ASSERT_FALSE(told) << path;
    EXPECT_FALSE(told.Error().empty());
  }
}

TEST_F(MpvIpcTest, EndpointIsANewNameInItsFolderAndItsFileGoesWithIt) {
  TResult<TMpvEndpoint> made = TMpvEndpoint::CreateIn(folder_.Path());
  TResult<TMpvEndpoint> second = TMpvEndpoint::CreateIn(folder_.Path());
  ASSERT_TRUE(made && second) << made.Error() << second.Error();
  std::optional<TMpvEndpoint> first(std::move(made.Value()));
  const fs::path path = first->Name();
  EXPECT_EQ(path.parent_path(), folder_.Path());
  EXPECT_TRUE(TMpvEndpoint::IsEndpointName(path.filename().string())) << path;
  EXPECT_NE(first->Name(), second->Name());
  EXPECT_FALSE(fs::exists(path)) << "mpv makes the socket";
  // A socket mpv left behind goes with the object.
  {
    asio::io_context io;
    asio::local::stream_protocol::acceptor acceptor(
        io, asio::local::stream_protocol::endpoint(path.string()));
  }
  ASSERT_TRUE(fs::exists(path));
  first.reset();
  EXPECT_FALSE(fs::exists(path));
  // A folder whose path leaves no room for the name in a socket's address.
  const fs::path deep = folder_.Path() / std::string(100, 'd');
  fs::create_directory(deep);
  const TResult<TMpvEndpoint> tooLong = TMpvEndpoint::CreateIn(deep);
  ASSERT_FALSE(tooLong);
  EXPECT_NE(tooLong.Error().find("too long"), std::string::npos) << tooLong.Error();
}

TEST_F(MpvIpcTest, EndpointIsInThePrivateFolder) {
  const TScopedEnv runtime("XDG_RUNTIME_DIR", folder_.Path().string());
  ::chmod(folder_.Path().c_str(), 0700);
  const TResult<TMpvEndpoint> endpoint = TMpvEndpoint::Create();
  ASSERT_TRUE(endpoint) << endpoint.Error();
  EXPECT_EQ(fs::path(endpoint->Name()).parent_path(), folder_.Path());
}

#endif  // !_WIN32

class MpvIpcStandInTest : public ::testing::Test {
 protected:
  TScopedEnv exitAfter_{"TAVELIN_STANDIN_EXIT_AFTER_MS", "20000"};
  TScopedEnv ignoreEnd_{"TAVELIN_STANDIN_IGNORE_END", std::nullopt};
  TStandInLog log_;
  TTempFolder folder_;

  void WriteTime(const std::string& text) {
    std::ofstream(folder_.Path() / "time.txt", std::ios::binary | std::ios::trunc) << text;
  }
  // A new endpoint: on Linux in this test's folder, on Windows a new pipe.
  [[nodiscard]] TResult<TMpvEndpoint> NewEndpoint() const {
#ifdef _WIN32
    return TMpvEndpoint::Create();
#else
    return TMpvEndpoint::CreateIn(folder_.Path());
#endif
  }
};

// The stand-in as mpv: it listens where it is told, answers the played-time
// question with mpv's reply after an event, as the time file says when
// asked, and ends on the quit command.
TEST_F(MpvIpcStandInTest, AnswersTimePosAndEndsOnQuit) {
  const TScopedEnv timeFile("TAVELIN_STANDIN_TIME_FILE", (folder_.Path() / "time.txt").string());
  const TResult<TMpvEndpoint> endpoint = NewEndpoint();
  ASSERT_TRUE(endpoint) << endpoint.Error();
  TResult<TPlayerProcess> process = TPlayerProcess::Start(
      StandInPlayerPath(), MpvArguments("http://127.0.0.1:1/s.ts", endpoint->Name()));
  ASSERT_TRUE(process) << process.Error();
  const std::optional<TStandInRun> ready = log_.WaitReady(process->Id());
  ASSERT_TRUE(ready && ready->readyIpc) << (ready && ready->exit ? *ready->exit : "");
  EXPECT_EQ(*ready->readyIpc, endpoint->Name());

  WriteTime("754.5");
  const TResult<int32_t> first = AskMpvPlayedSeconds(endpoint->Name(), 5s);
  WriteTime("");
  const TResult<int32_t> none = AskMpvPlayedSeconds(endpoint->Name(), 200ms);
  ASSERT_TRUE(first) << first.Error();
  EXPECT_EQ(first.Value(), 754);
  ASSERT_FALSE(none);
  EXPECT_NE(none.Error().find("no answer"), std::string::npos) << none.Error();

  EXPECT_TRUE(SendMpvCommand(endpoint->Name(), kMpvQuit));
  EXPECT_EQ(process->Wait(), 0);
  const std::optional<TStandInRun> run = log_.Run(process->Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->lines, std::vector<std::string>{std::string(kMpvQuit)});
  EXPECT_EQ(
      run->timeAnswers,
      (std::vector<std::string>{"{\"data\":754.5,\"request_id\":0,\"error\":\"success\"}\n", ""}));
  EXPECT_EQ(run->exit, "end-line");
}

}  // namespace
