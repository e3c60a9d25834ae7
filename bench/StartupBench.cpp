// The client as a whole process: the time from starting the executable to its
// first request reaching the server, and its memory once a File list of
// 20,000 or 200,000 rows is on screen; each beside BareQtWindow, a bare Qt window that sends one
// GET as soon as its event loop runs. Every process runs with the offscreen
// platform and is killed after it is measured.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/FileListBody.h"
#include "bench/ProcStats.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process, killed and reaped when this goes.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~TChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  [[nodiscard]] pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A copy of the client in a folder of its own, with settings beside it that
// point it at `port` and open the File page first.
class TClientFolder {
 public:
  explicit TClientFolder(uint16_t port) : exe_((folder_.Path() / "TavelinClient").string()) {
    fs::copy_file(TAVELIN_CLIENT_PATH, exe_);
    std::ofstream ini(folder_.Path() / "TavelinClient.ini", std::ios::binary);
    ini << "[System]\r\nHost=127.0.0.1\r\nPort=" << port << "\r\nVLCPath=" << STANDIN_PLAYER_PATH
        << "\r\nActivePage=0\r\n";
  }
  [[nodiscard]] const std::string& Exe() const { return exe_; }

 private:
  TTempFolder folder_;
  std::string exe_;
};

// What starts the program under test against `server`: the client from a
// folder of its own (`folder` keeps it), or the bare window given the port.
std::vector<std::string> LaunchArgs(bool client, const TScriptedServer& server,
                                    std::unique_ptr<TClientFolder>& folder) {
  if (!client) return {BARE_QT_WINDOW_PATH, std::to_string(server.Port())};
  folder = std::make_unique<TClientFolder>(server.Port());
  return {folder->Exe()};
}

// Waits until the resident size has not changed for two seconds (at most 20 s).
void WaitForSettledMemory(pid_t pid) {
  long last = -1;
  auto steadySince = Clock::now();
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    const long now = StatusKiB(pid, "VmRSS");
    if (now != last) {
      last = now;
      steadySince = Clock::now();
    } else if (Clock::now() - steadySince >= 2s) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
}

// Starts the program, times the way to its first request, kills it.
void TimeToFirstRequest(benchmark::State& state, bool client) {
  for (auto _ : state) {
    TScriptedServer server;
    server.SetHandler(
        [](const TScriptedServer::Request&) { return TScriptedServer::Action::Ok(""); });
    std::unique_ptr<TClientFolder> folder;
    const std::vector<std::string> argv = LaunchArgs(client, server, folder);
    const auto start = Clock::now();
    TChild child(argv);
    if (child.Pid() <= 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    if (!server.WaitForRequests(1, 30s)) {
      state.SkipWithError("no request within 30 s");
      return;
    }
    const auto arrived = server.Requests().front().at;
    state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
    if (client && server.Requests().front().Target().find("GetFileList") == std::string::npos) {
      state.SkipWithError("the first request was not the File list");
      return;
    }
  }
}

void BM_ClientStartToFirstRequest(benchmark::State& state) {
  TimeToFirstRequest(state, true);
}
BENCHMARK(BM_ClientStartToFirstRequest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareQtWindowStartToFirstRequest(benchmark::State& state) {
  TimeToFirstRequest(state, false);
}
BENCHMARK(BM_BareQtWindowStartToFirstRequest)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Starts the program, answers its first request (the client's File list) with
// `rows` rows, waits for its memory to settle, and reads its resident and
// peak resident size.
void Memory(benchmark::State& state, bool client, int rows) {
  const std::string body = FileListBody(rows);
  long rss = -1, hwm = -1;
  for (auto _ : state) {
    TScriptedServer server;
    // The bare window gets an empty reply: it only stands for the floor.
    const TScriptedServer::Action reply =
        TScriptedServer::Action::Ok(client && rows > 0 ? body : "");
    server.SetHandler([reply](const TScriptedServer::Request&) { return reply; });
    std::unique_ptr<TClientFolder> folder;
    const std::vector<std::string> argv = LaunchArgs(client, server, folder);
    TChild child(argv);
    if (child.Pid() <= 0 || !server.WaitForRequests(1, 30s)) {
      state.SkipWithError("no request within 30 s");
      return;
    }
    WaitForSettledMemory(child.Pid());
    rss = StatusKiB(child.Pid(), "VmRSS");
    hwm = StatusKiB(child.Pid(), "VmHWM");
  }
  state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(hwm) / 1024.0;
}

void BM_ClientMemoryWith20000RowList(benchmark::State& state) {
  Memory(state, true, 20000);
}
BENCHMARK(BM_ClientMemoryWith20000RowList)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ClientMemoryWith200000RowList(benchmark::State& state) {
  Memory(state, true, 200000);
}
BENCHMARK(BM_ClientMemoryWith200000RowList)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ClientMemoryWithEmptyList(benchmark::State& state) {
  Memory(state, true, 0);
}
BENCHMARK(BM_ClientMemoryWithEmptyList)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BareQtWindowMemory(benchmark::State& state) {
  Memory(state, false, 0);
}
BENCHMARK(BM_BareQtWindowMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
