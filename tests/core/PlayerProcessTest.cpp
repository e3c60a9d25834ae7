#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Utf8Path.h"
#include "player/PlayerCommand.h"
#include "player/PlayerProcess.h"
#include "player/RemoteControl.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/StandInLog.h"

namespace fs = std::filesystem;

namespace {

// Changes the current directory for one scope.
class TScopedCwd {
 public:
  explicit TScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~TScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Whether the process `id` still runs.
bool StillRuns(long id) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return kill(static_cast<pid_t>(id), 0) == 0;
#endif
}

// Ends the process `id` from outside; gives the exit code TPlayerProcess then
// reports, or -1 when it could not be ended.
int EndFromOutside(long id) {
#ifdef _WIN32
  constexpr UINT kCode = 143;
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return -1;
  const bool ended = TerminateProcess(process, kCode) != 0;
  CloseHandle(process);
  return ended ? static_cast<int>(kCode) : -1;
#else
  return kill(static_cast<pid_t>(id), SIGTERM) == 0 ? 128 + SIGTERM : -1;
#endif
}

// A path as UTF-8 text, the form TPlayerProcess takes it in.
std::string Utf8(const fs::path& path) {
  return Utf8FromPath(path);
}

class PlayerProcessTest : public ::testing::Test {
 protected:
  // Every stand-in ends by itself at the latest after this, so none outlives
  // a failed test for long.
  TScopedEnv exitAfter_{"TAVELIN_STANDIN_EXIT_AFTER_MS", "20000"};
  TScopedEnv noPort_{"TAVELIN_STANDIN_NO_PORT", std::nullopt};
  TScopedEnv ignoreEnd_{"TAVELIN_STANDIN_IGNORE_END", std::nullopt};
  TStandInLog log_;

  // Starts the stand-in with `args`, which must succeed.
  TPlayerProcess Start(const std::vector<std::string>& args,
                       const std::string& path = StandInPlayerPath()) {
    TResult<TPlayerProcess> process = TPlayerProcess::Start(path, args);
    if (!process) throw std::runtime_error("the stand-in did not start: " + process.Error());
    return std::move(process.Value());
  }
};

TEST_F(PlayerProcessTest, ArgumentsArriveWholeAndInOrder) {
  const std::optional<std::string> url =
      BuildPlayerUrl("http://h:40003/a file.ts?x=1&y=\"2\"", "us er", "p@ss");
  ASSERT_TRUE(url);
  std::vector<std::string> args = PlayerArguments(*url, 0);
  // Nothing here may be read by a shell or split further, nor lose or gain a
  // backslash or a quote on the way through a Windows command line.
  for (const char* odd :
       {"", " ", "$HOME", "*", "a;b|c", "'q'", "a\\\"b", "%PATH%", "^&<>|", "\"", "\"\"", "a\\",
        "a\\\\", "\\\\\"x\\", "C:\\Program Files\\", " lead", "trail ", "a\tb", "line\nbreak"}) {
    args.emplace_back(odd);
  }
#ifdef _WIN32
  // Windows passes arguments as UTF-16: text arrives whole when it is UTF-8.
  args.emplace_back("\xE3\x83\x86 \xE3\x81\x82");
#else
  // Elsewhere arguments are bytes: even ones that are no UTF-8 arrive as they are.
  args.emplace_back("\x83\x65 \x82\xa0");
#endif
  TPlayerProcess process = Start(args);
  const std::optional<TStandInRun> run = log_.WaitReady(process.Id());
  ASSERT_TRUE(run && run->readyPort);
  EXPECT_EQ(run->args, args);
  EXPECT_EQ(run->args[0], "http://us%20er:p%40ss@h:40003/a file.ts?x=1&y=\"2\"");
  EXPECT_TRUE(SendRemoteLine(*run->readyPort, PlayerEndLine()).Ok());
  EXPECT_EQ(process.Wait(), 0);
}

TEST_F(PlayerProcessTest, RunsInTheFolderOfThePlayerPath) {
  TTempFolder temp;
  // A folder name beyond ASCII must survive the way to the system on Windows too.
  const fs::path folder = temp.Path() / fs::path(u8"player dir \u30C6");
  fs::create_directory(folder);
#ifdef _WIN32
  const std::string name = "standin.exe";
  fs::copy_file(StandInPlayerPath(), folder / name);
#else
  const std::string name = "standin";
  fs::create_symlink(StandInPlayerPath(), folder / name);
#endif
  const std::string expected = Utf8(fs::canonical(folder));
  TScopedEnv noPort("TAVELIN_STANDIN_NO_PORT", "1");
  TScopedEnv exitAfter("TAVELIN_STANDIN_EXIT_AFTER_MS", "0");

  struct TCase {
    const char* name;
    fs::path cwd;      // where this program stands at the start
    std::string path;  // the player path given
  };
  const TCase cases[] = {
      {"absolute path", fs::current_path(), Utf8(folder / name)},
      {"relative path", temp.Path(), "player dir \xE3\x83\x86/" + name},
      {"bare name", folder, name},
  };
  for (const TCase& c : cases) {
    TScopedCwd cwd(c.cwd);
    TPlayerProcess process = Start({"x"}, c.path);
    EXPECT_EQ(process.Wait(), 0) << c.name;
    const std::optional<TStandInRun> run = log_.Run(process.Id());
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->cwd, expected) << c.name;
  }
}

#ifndef _WIN32
// (A Windows child inherits no handle at all: the start passes FALSE for
// bInheritHandles, and the process has no numbered descriptors to list.)
TEST_F(PlayerProcessTest, InheritsNoDescriptorBeyondTheStandardThree) {
  // Opened without close-on-exec, as some libraries do.
  const int file = open("/dev/null", O_RDONLY);
  int pipeEnds[2];
  ASSERT_GE(file, 3);
  ASSERT_EQ(pipe(pipeEnds), 0);
  TScopedEnv noPort("TAVELIN_STANDIN_NO_PORT", "1");
  TScopedEnv exitAfter("TAVELIN_STANDIN_EXIT_AFTER_MS", "0");

  TPlayerProcess process = Start({"x"});
  EXPECT_EQ(process.Wait(), 0);
  close(file);
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  const std::optional<TStandInRun> run = log_.Run(process.Id());
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->fds.empty()) << "the stand-in listed no descriptor at all";
  for (std::size_t k = 0; k < run->fds.size(); ++k) {
    EXPECT_LE(run->fds[k], 2) << run->fdTargets[k];
  }
}
#endif

class PlayerProcessRemoteEndLineTest : public PlayerProcessTest,
                                       public ::testing::WithParamInterface<TPlayerPlatform> {};

TEST_P(PlayerProcessRemoteEndLineTest, ArrivesByteForByteAndEndsThePlayer) {
  TPlayerProcess process = Start(PlayerArguments("http://h/s", 0));
  const std::optional<TStandInRun> ready = log_.WaitReady(process.Id());
  ASSERT_TRUE(ready && ready->readyPort);

  const TResult<void> sent = SendRemoteLine(*ready->readyPort, PlayerEndLine(GetParam()));
  EXPECT_TRUE(sent) << sent.Error();
  EXPECT_EQ(process.Wait(), 0);
  const std::optional<TStandInRun> run = log_.Run(process.Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->lines, std::vector<std::string>{PlayerEndLine(GetParam())});
  EXPECT_EQ(run->exit, "end-line");
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlayerProcessRemoteEndLineTest,
                         ::testing::Values(TPlayerPlatform::Linux, TPlayerPlatform::Windows),
                         [](const ::testing::TestParamInfo<TPlayerPlatform>& info) {
                           return info.param == TPlayerPlatform::Linux ? "Linux" : "Windows";
                         });

TEST_F(PlayerProcessTest, WaitReturnsWhenThePlayerEndsByItself) {
  TScopedEnv exitAfter("TAVELIN_STANDIN_EXIT_AFTER_MS", "200");
  TPlayerProcess process = Start(PlayerArguments("http://h/s", 0));
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Wait(), 0);  // the code is kept
  const std::optional<TStandInRun> run = log_.Run(process.Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit, "timeout");
}

TEST_F(PlayerProcessTest, PlayerIgnoringTheEndLineRunsOnBesideTheNext) {
  std::optional<TPlayerProcess> stubborn;
  {
    TScopedEnv ignoreEnd("TAVELIN_STANDIN_IGNORE_END", "1");
    stubborn.emplace(Start(PlayerArguments("http://h/first", 0)));
  }
  const std::optional<TStandInRun> ready = log_.WaitReady(stubborn->Id());
  ASSERT_TRUE(ready && ready->readyPort);
  EXPECT_TRUE(SendRemoteLine(*ready->readyPort, PlayerEndLine()).Ok());
  ASSERT_TRUE(log_.WaitFor(stubborn->Id(), [](const TStandInRun& r) { return !r.lines.empty(); }));

  TPlayerProcess next = Start(PlayerArguments("http://h/second", 0));
  const std::optional<TStandInRun> nextReady = log_.WaitReady(next.Id());
  ASSERT_TRUE(nextReady && nextReady->readyPort);
  EXPECT_FALSE(log_.Run(stubborn->Id())->exit) << "the first player should still run";
  EXPECT_TRUE(StillRuns(stubborn->Id()));

  EXPECT_TRUE(SendRemoteLine(*nextReady->readyPort, PlayerEndLine()).Ok());
  EXPECT_EQ(next.Wait(), 0);
  const int code = EndFromOutside(stubborn->Id());
  ASSERT_NE(code, -1);
  EXPECT_EQ(stubborn->Wait(), code);
}

TEST_F(PlayerProcessTest, AnUnstartablePlayerFailsTheStart) {
  TTempFolder temp;
#ifdef _WIN32
  // Text under a program's name is no program.
  const fs::path text = temp.Path() / "not-a-program.exe";
  std::ofstream(text) << "exit 0\r\n";
  const std::vector<std::string> cases = {
      (temp.Path() / "missing-player.exe").string(),
      text.string(),
      temp.Path().string(),  // a folder
      "",
  };
#else
  const fs::path plain = temp.Path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path noInterpreter = temp.Path() / "no-interpreter";
  std::ofstream(noInterpreter) << "#!/nonexistent/shell\n";
  fs::permissions(noInterpreter, fs::perms::owner_all);

  const std::vector<std::string> cases = {
      (temp.Path() / "missing-player").string(),
      plain.string(),
      noInterpreter.string(),
      temp.Path().string(),  // a folder
      "",
  };
#endif
  for (const std::string& path : cases) {
    const TResult<TPlayerProcess> started = TPlayerProcess::Start(path, {"x"});
    EXPECT_FALSE(started) << path;
    EXPECT_FALSE(started.Error().empty()) << path;
  }
  EXPECT_TRUE(log_.Runs().empty());
}

// A listener on 127.0.0.1 that never accepts, with its queue of connections
// full: a further connection attempt gets no answer at all (the system drops
// it and the attempt waits for ever), as with a player that has hung.
class TFullListener {
 public:
  TFullListener() : acceptor_(io_) {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen(0);
  }

  [[nodiscard]] int32_t Port() const { return acceptor_.local_endpoint().port(); }

  // Connects until an attempt is left unanswered; false when every attempt
  // was answered, or one refused, instead.
  bool Fill() {
    for (int i = 0; i < 16; ++i) {
      asio::ip::tcp::socket& socket = fillers_.emplace_back(io_);
      asio::error_code error;
      bool done = false;
      socket.async_connect(acceptor_.local_endpoint(), [&](const asio::error_code& e) {
        error = e;
        done = true;
      });
      io_.restart();
      io_.run_for(std::chrono::milliseconds(500));
      if (!done) {
        socket.close();  // ends the attempt; its handler runs before `done` goes
        io_.restart();
        io_.run();
        return true;
      }
      if (error) return false;
    }
    return false;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::list<asio::ip::tcp::socket> fillers_;  // the connections that fill the queue
};

// A player that takes no connection (listening but hung) costs the sender a
// bounded wait, then a failure with its reason, never a hang; the ordinary
// player that accepts at once still gets the line (the cases above).
TEST(PlayerProcessRemoteLineTest, GivesUpOnAPortThatAnswersNoConnection) {
  TFullListener listener;
  if (!listener.Fill()) {
    GTEST_SKIP() << "this system answers every connection attempt to a full queue";
  }
  const TResult<void> sent = SendRemoteLine(listener.Port(), "shutdown\r\n");
  EXPECT_FALSE(sent);
  EXPECT_NE(sent.Error().find("no answer within"), std::string::npos) << sent.Error();
}

TEST(PlayerProcessRemoteLineTest, FailsWithAReasonWhenNothingListens) {
  for (const int32_t port : {int32_t(FreeLoopbackPort()), 0, -1, 65536}) {
    const TResult<void> sent = SendRemoteLine(port, "shutdown\r\n");
    EXPECT_FALSE(sent) << port;
    EXPECT_FALSE(sent.Error().empty()) << port;
  }
}

}  // namespace
