#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/StandInLog.h"
#include "playback/PlayerCommand.h"
#include "playback/PlayerProcess.h"
#include "playback/RemoteControl.h"

namespace fs = std::filesystem;

namespace {

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int32_t UnusedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// Changes the current directory for one scope.
class TScopedCwd {
 public:
  explicit TScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~TScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class PlayerProcess : public ::testing::Test {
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
    std::string error;
    std::optional<TPlayerProcess> process = TPlayerProcess::Start(path, args, &error);
    if (!process) throw std::runtime_error("the stand-in did not start: " + error);
    return std::move(*process);
  }
};

TEST_F(PlayerProcess, ArgumentsArriveWholeAndInOrder) {
  const std::optional<std::string> url =
      BuildPlayerUrl("http://h:40003/a file.ts?x=1&y=\"2\"", "us er", "p@ss");
  ASSERT_TRUE(url);
  std::vector<std::string> args = PlayerArguments(*url, 0);
  // Nothing here may be read by a shell or split further.
  for (const char* odd : {"", " ", "$HOME", "*", "a;b|c", "'q'", "a\\\"b", "\x83\x65 \x82\xa0"}) {
    args.emplace_back(odd);
  }
  TPlayerProcess process = Start(args);
  const std::optional<TStandInRun> run = log_.WaitReady(process.Id());
  ASSERT_TRUE(run && run->readyPort);
  EXPECT_EQ(run->args, args);
  EXPECT_EQ(run->args[0], "http://us%20er:p%40ss@h:40003/a file.ts?x=1&y=\"2\"");
  EXPECT_TRUE(SendRemoteLine(*run->readyPort, PlayerEndLine()));
  EXPECT_EQ(process.Wait(), 0);
}

TEST_F(PlayerProcess, RunsInTheFolderOfThePlayerPath) {
  TTempFolder temp;
  const fs::path folder = temp.Path() / "player dir";
  fs::create_directory(folder);
  fs::create_symlink(StandInPlayerPath(), folder / "standin");
  const fs::path expected = fs::canonical(folder);
  TScopedEnv noPort("TAVELIN_STANDIN_NO_PORT", "1");
  TScopedEnv exitAfter("TAVELIN_STANDIN_EXIT_AFTER_MS", "0");

  struct TCase {
    const char* name;
    fs::path cwd;      // where this program stands at the start
    std::string path;  // the player path given
  };
  const TCase cases[] = {
      {"absolute path", fs::current_path(), (folder / "standin").string()},
      {"relative path", temp.Path(), "player dir/standin"},
      {"bare name", folder, "standin"},
  };
  for (const TCase& c : cases) {
    TScopedCwd cwd(c.cwd);
    TPlayerProcess process = Start({"x"}, c.path);
    EXPECT_EQ(process.Wait(), 0) << c.name;
    const std::optional<TStandInRun> run = log_.Run(process.Id());
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->cwd, expected.string()) << c.name;
  }
}

TEST_F(PlayerProcess, InheritsNoDescriptorBeyondTheStandardThree) {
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

class RemoteEndLine : public PlayerProcess,
                      public ::testing::WithParamInterface<TPlayerPlatform> {};

TEST_P(RemoteEndLine, ArrivesByteForByteAndEndsThePlayer) {
  TPlayerProcess process = Start(PlayerArguments("http://h/s", 0));
  const std::optional<TStandInRun> ready = log_.WaitReady(process.Id());
  ASSERT_TRUE(ready && ready->readyPort);

  std::string error;
  EXPECT_TRUE(SendRemoteLine(*ready->readyPort, PlayerEndLine(GetParam()), &error)) << error;
  EXPECT_EQ(process.Wait(), 0);
  const std::optional<TStandInRun> run = log_.Run(process.Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->lines, std::vector<std::string>{PlayerEndLine(GetParam())});
  EXPECT_EQ(run->exit, "end-line");
}

INSTANTIATE_TEST_SUITE_P(Platforms, RemoteEndLine,
                         ::testing::Values(TPlayerPlatform::Linux, TPlayerPlatform::Windows),
                         [](const ::testing::TestParamInfo<TPlayerPlatform>& info) {
                           return info.param == TPlayerPlatform::Linux ? "Linux" : "Windows";
                         });

TEST_F(PlayerProcess, WaitReturnsWhenThePlayerEndsByItself) {
  TScopedEnv exitAfter("TAVELIN_STANDIN_EXIT_AFTER_MS", "200");
  TPlayerProcess process = Start(PlayerArguments("http://h/s", 0));
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Wait(), 0);  // the code is kept
  const std::optional<TStandInRun> run = log_.Run(process.Id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit, "timeout");
}

TEST_F(PlayerProcess, PlayerIgnoringTheEndLineRunsOnBesideTheNext) {
  std::optional<TPlayerProcess> stubborn;
  {
    TScopedEnv ignoreEnd("TAVELIN_STANDIN_IGNORE_END", "1");
    stubborn.emplace(Start(PlayerArguments("http://h/first", 0)));
  }
  const std::optional<TStandInRun> ready = log_.WaitReady(stubborn->Id());
  ASSERT_TRUE(ready && ready->readyPort);
  EXPECT_TRUE(SendRemoteLine(*ready->readyPort, PlayerEndLine()));
  ASSERT_TRUE(log_.WaitFor(stubborn->Id(), [](const TStandInRun& r) { return !r.lines.empty(); }));

  TPlayerProcess next = Start(PlayerArguments("http://h/second", 0));
  const std::optional<TStandInRun> nextReady = log_.WaitReady(next.Id());
  ASSERT_TRUE(nextReady && nextReady->readyPort);
  EXPECT_FALSE(log_.Run(stubborn->Id())->exit) << "the first player should still run";
  EXPECT_EQ(kill(static_cast<pid_t>(stubborn->Id()), 0), 0);

  EXPECT_TRUE(SendRemoteLine(*nextReady->readyPort, PlayerEndLine()));
  EXPECT_EQ(next.Wait(), 0);
  ASSERT_EQ(kill(static_cast<pid_t>(stubborn->Id()), SIGTERM), 0);
  EXPECT_EQ(stubborn->Wait(), 128 + SIGTERM);
}

TEST_F(PlayerProcess, AnUnstartablePlayerFailsTheStart) {
  TTempFolder temp;
  const fs::path plain = temp.Path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path noInterpreter = temp.Path() / "no-interpreter";
  std::ofstream(noInterpreter) << "#!/nonexistent/shell\n";
  fs::permissions(noInterpreter, fs::perms::owner_all);

  const std::string cases[] = {
      (temp.Path() / "missing-player").string(),
      plain.string(),
      noInterpreter.string(),
      temp.Path().string(),  // a folder
      "",
  };
  for (const std::string& path : cases) {
    std::string error;
    EXPECT_FALSE(TPlayerProcess::Start(path, {"x"}, &error).has_value()) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
  EXPECT_TRUE(log_.Runs().empty());
}

TEST(RemoteLine, FailsWithAReasonWhenNothingListens) {
  for (const int32_t port : {UnusedPort(), 0, -1, 65536}) {
    std::string error;
    EXPECT_FALSE(SendRemoteLine(port, "shutdown\r\n", &error)) << port;
    EXPECT_FALSE(error.empty()) << port;
  }
}

}  // namespace
