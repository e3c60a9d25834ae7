// Asking the player how far it has played, over its remote-control port:
// against a scripted player that writes exact bytes (VLC's among them), and
// against the stand-in player.
#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/PlayerCommand.h"
#include "player/PlayerProcess.h"
#include "player/RemoteControl.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/StandInLog.h"

namespace {

using namespace std::chrono_literals;

// What VLC 3.0 writes on a new remote-control connection, byte for byte.
const std::string kVlcGreeting =
    "VLC media player 3.0.24 Vetinari\n"
    "Command Line Interface initialized. Type `help' for help.\r\n> ";

// What the scripted player does with its one connection.
struct TScript {
  std::string greeting;             // written at once, before the question is read
  std::vector<std::string> pieces;  // written after the question, 20 ms apart
  bool close = false;  // closes after the last piece; else holds until the asker closes
};

// A player's remote-control port on 127.0.0.1 that serves one connection by
// its script and keeps the question it was asked.
class TScriptedPlayer {
 public:
  explicit TScriptedPlayer(TScript script)
      : script_(std::move(script)),
        acceptor_(io_, {asio::ip::address_v4::loopback(), 0}),
        port_(acceptor_.local_endpoint().port()) {
    acceptor_.async_accept(socket_, [this](const asio::error_code& e) {
      if (!e) Greet();
    });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TScriptedPlayer() {
    asio::post(io_, [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      socket_.close(ignored);
      timer_.cancel();
    });
    thread_.join();
  }
  TScriptedPlayer(const TScriptedPlayer&) = delete;
  TScriptedPlayer& operator=(const TScriptedPlayer&) = delete;

  [[nodiscard]] int32_t Port() const { return port_; }
  // The bytes read up to the first line end.
  [[nodiscard]] std::string Question() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return question_;
  }

 private:
  void Greet() {
    asio::async_write(socket_, asio::buffer(script_.greeting),
                      [this](const asio::error_code& e, std::size_t) {
                        if (!e) ReadQuestion();
                      });
  }
  void ReadQuestion() {
    asio::async_read_until(socket_, asio::dynamic_buffer(received_), '\n',
                           [this](const asio::error_code& e, std::size_t n) {
                             if (e) return;
                             {
                               const std::lock_guard<std::mutex> lock(mutex_);
                               question_ = received_.substr(0, n);
                             }
                             Write(0);
                           });
  }
  void Write(std::size_t k) {
    if (k == script_.pieces.size()) {
      if (!script_.close) return Hold();
      asio::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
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
  // Reads and drops until the asker closes.
  void Hold() {
    socket_.async_read_some(asio::buffer(sink_), [this](const asio::error_code& e, std::size_t) {
      if (!e) Hold();
    });
  }

  TScript script_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket socket_{io_};
  asio::steady_timer timer_{io_};
  int32_t port_;
  std::string received_;
  std::array<char, 256> sink_{};
  mutable std::mutex mutex_;
  std::string question_;
  std::thread thread_;
};

struct TToldCase {
  const char* name;
  TScript script;
  int32_t seconds;
};

// VLC's own exchange, and the other forms a player's reply may take: the
// number is read wherever its line ends and however the bytes are cut.
TEST(RemoteControlTest, ReadsThePlayedSecondsFromTheReply) {
  const std::vector<TToldCase> cases = {
      {"VLC's greeting, then the prompt and the number", {kVlcGreeting, {"754\r\n> "}}, 754},
      {"the number alone", {"", {"12\r\n"}}, 12},
      {"line feeds only", {"Ready\n> ", {"0\n> "}}, 0},
      {"the number cut in two", {kVlcGreeting, {"75", "4\r\n> "}}, 754},
      {"the prompt and the number cut apart", {kVlcGreeting, {">", " 3", "\r", "\n"}}, 3},
      {"other lines first", {kVlcGreeting, {"( state playing )\r\n> \r\n", "> 9\r\n"}}, 9},
      {"a number without a line end, then the close", {"", {"42"}, true}, 42},
      {"the largest that fits", {"", {"2147483647\r\n"}}, 2147483647},
  };
  for (const TToldCase& c : cases) {
    TScriptedPlayer player(c.script);
    const TResult<int32_t> told = AskPlayedSeconds(player.Port(), 5s);
    ASSERT_TRUE(told) << c.name << ": " << told.Error();
    EXPECT_EQ(told.Value(), c.seconds) << c.name;
    EXPECT_EQ(player.Question(), "get_time\r\n") << c.name;
  }
}

struct TUntoldCase {
  const char* name;
  TScript script;
  std::chrono::milliseconds limit;
  const char* reason;  // a part of the reason given
};

// A reply without a number fails with its reason: when the connection
// closes, when the reply grows past its bound, or when the time is up.
TEST(RemoteControlTest, FailsWhenTheReplyTellsNoNumber) {
  const std::string noise(kPlayedSecondsReplyLimit + 1, 'x');
  const std::vector<TUntoldCase> cases = {
      {"VLC with nothing playing, then the close", {kVlcGreeting, {"\r\n> "}, true}, 5s, "closed"},
      {"a word, then the close", {"", {"unknown command\r\n"}, true}, 5s, "closed"},
      {"a negative number", {"", {"-5\r\n"}, true}, 5s, "closed"},
      {"a fraction", {"", {"12.5\r\n"}, true}, 5s, "closed"},
      {"a number past 32 bits", {"", {"2147483648\r\n"}, true}, 5s, "closed"},
      {"a number in a line of more", {"", {"12 s\r\n"}, true}, 5s, "closed"},
      {"closed at once", {"", {}, true}, 5s, "closed"},
      {"more than the bound without a line end", {"", {noise}}, 5s, "bytes"},
      {"VLC with nothing playing, held open", {kVlcGreeting, {"\r\n> "}}, 200ms, "no answer"},
      {"the greeting only, held open", {kVlcGreeting, {}}, 200ms, "no answer"},
  };
  for (const TUntoldCase& c : cases) {
    TScriptedPlayer player(c.script);
    const TResult<int32_t> told = AskPlayedSeconds(player.Port(), c.limit);
    ASSERT_FALSE(told) << c.name << ": told " << told.Value();
    EXPECT_NE(told.Error().find(c.reason), std::string::npos) << c.name << ": " << told.Error();
  }
}

TEST(RemoteControlTest, FailsWithAReasonWhenNothingListens) {
  for (const int32_t port : {int32_t(FreeLoopbackPort()), 0, -1, 65536}) {
    const TResult<int32_t> told = AskPlayedSeconds(port);
    ASSERT_FALSE(told) << port;
    EXPECT_FALSE(told.Error().empty()) << port;
  }
}

class RemoteControlStandInTest : public ::testing::Test {
 protected:
  TScopedEnv exitAfter_{"TAVELIN_STANDIN_EXIT_AFTER_MS", "20000"};
  TScopedEnv noPort_{"TAVELIN_STANDIN_NO_PORT", std::nullopt};
  TScopedEnv ignoreEnd_{"TAVELIN_STANDIN_IGNORE_END", std::nullopt};
  TStandInLog log_;
  TTempFolder folder_;

  void WriteTime(const std::string& text) {
    std::ofstream(folder_.Path() / "time.txt", std::ios::binary | std::ios::trunc) << text;
  }
};

// The stand-in answers with the number a test writes, as it is when asked,
// keeps its answers apart from the lines it logs, and still ends on the end
// line that follows.
TEST_F(RemoteControlStandInTest, AnswersWithTheTimeFileAsItIsWhenAsked) {
  const TScopedEnv timeFile("TAVELIN_STANDIN_TIME_FILE", (folder_.Path() / "time.txt").string());
  TResult<TPlayerProcess> process =
      TPlayerProcess::Start(StandInPlayerPath(), {"--rc-host=127.0.0.1:0"});
  ASSERT_TRUE(process) << process.Error();
  const std::optional<TStandInRun> ready = log_.WaitReady(process->Id());
  ASSERT_TRUE(ready && ready->readyPort);

  WriteTime("754\n");
  const TResult<int32_t> first = AskPlayedSeconds(*ready->readyPort, 5s);
  WriteTime("755");
  const TResult<int32_t> second = AskPlayedSeconds(*ready->readyPort, 5s);
  WriteTime("");
  const TResult<int32_t> none = AskPlayedSeconds(*ready->readyPort, 200ms);
  ASSERT_TRUE(first && second) << first.Error() << second.Error();
  EXPECT_EQ(first.Value(), 754);
  EXPECT_EQ(second.Value(), 755);
  EXPECT_FALSE(none);

  EXPECT_TRUE(SendRemoteLine(*ready->readyPort, PlayerEndLine()));
  EXPECT_EQ(process->Wait(), 0);
  const std::optional<TStandInRun> run = log_.Run(process->Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->lines, std::vector<std::string>{PlayerEndLine()});
  EXPECT_EQ(run->timeAnswers, (std::vector<std::string>{"754\r\n", "755\r\n", ""}));
}

TEST_F(RemoteControlStandInTest, AnswersWithTheSecondsSinceItStartedWithoutATimeFile) {
  const TScopedEnv timeFile("TAVELIN_STANDIN_TIME_FILE", std::nullopt);
  TResult<TPlayerProcess> process =
      TPlayerProcess::Start(StandInPlayerPath(), {"--rc-host=127.0.0.1:0"});
  ASSERT_TRUE(process) << process.Error();
  const std::optional<TStandInRun> ready = log_.WaitReady(process->Id());
  ASSERT_TRUE(ready && ready->readyPort);
  std::this_thread::sleep_for(1100ms);
  const TResult<int32_t> told = AskPlayedSeconds(*ready->readyPort, 5s);
  ASSERT_TRUE(told) << told.Error();
  EXPECT_GE(told.Value(), 1);
  EXPECT_LE(told.Value(), 20);  // it lives no longer
  EXPECT_TRUE(SendRemoteLine(*ready->readyPort, PlayerEndLine()));
  EXPECT_EQ(process->Wait(), 0);
}

}  // namespace
