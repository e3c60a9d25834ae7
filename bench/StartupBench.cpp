// The client as a whole process: the time from starting the executable to its
// first request reaching the server, to its first list's rows on screen, and
// its memory once a File list of 20,000 or 200,000 rows is on screen; each
// beside a bare Qt program: BareQtWindow, a window that sends one GET as soon
// as its event loop runs, and BareQtList, a QListWidget that shows the same
// list. Every process runs with the offscreen platform and is killed after it
// is measured. When rows are on screen is learnt through bench/PaintProbe.cpp,
// preloaded into the program for that benchmark only. The "WithState"
// variants start the client with a state file of 10,000 resume positions and
// watched marks beside its settings, for the rows of its first list.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/FileListBody.h"
#include "bench/ProcStats.h"
#include "bench/StateFileWith.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/StandInLog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pointers to the strings, ended by a null, as exec takes them.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// A child process, killed and reaped when this goes. `env`, when given, is
// its whole environment in place of this process's.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& argv,
                  const std::optional<std::vector<std::string>>& env = std::nullopt) {
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = env ? CStrings(*env) : std::vector<char*>{};
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), env ? envp.data() : environ) !=
        0) {
      pid_ = -1;
    }
  }
  ~TChild() { Kill(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  [[nodiscard]] pid_t Pid() const { return pid_; }

  // Kills and reaps the child; returns the CPU time (user and system, all
  // its threads) it used, in milliseconds, or -1 when there was no child.
  double Kill() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }

 private:
  pid_t pid_ = -1;
};

// The entries of the state file beside the client in the benchmarks "WithState".
constexpr int kStateEntries = 10000;

// A copy of the client in a folder of its own, with settings beside it that
// point it at `port` and open the File page first; with `stateEntries`, a
// state file of that many entries beside them, the rows of `listBody` first.
class TClientFolder {
 public:
  explicit TClientFolder(uint16_t port, int stateEntries = 0, const std::string& listBody = {})
      : exe_((folder_.Path() / "TavelinClient").string()) {
    fs::copy_file(TAVELIN_CLIENT_PATH, exe_);
    std::ofstream ini(folder_.Path() / "TavelinClient.ini", std::ios::binary);
    ini << "[System]\r\nHost=127.0.0.1\r\nPort=" << port << "\r\nVLCPath=" << STANDIN_PLAYER_PATH
        << "\r\nActivePage=0\r\n";
    if (stateEntries > 0) {
      WriteStateFileWith(folder_.Path(), "127.0.0.1:" + std::to_string(port), listBody,
                         stateEntries);
    }
  }
  [[nodiscard]] const std::string& Exe() const { return exe_; }

 private:
  TTempFolder folder_;
  std::string exe_;
};

// What starts the program under test against `server`: the client from a
// folder of its own (`folder` keeps it; `stateEntries` and `listBody` as
// there), or the bare program given the port.
std::vector<std::string> LaunchArgs(bool client, const TScriptedServer& server,
                                    std::unique_ptr<TClientFolder>& folder,
                                    const char* bare = BARE_QT_WINDOW_PATH, int stateEntries = 0,
                                    const std::string& listBody = {}) {
  if (!client) return {bare, std::to_string(server.Port())};
  folder = std::make_unique<TClientFolder>(server.Port(), stateEntries, listBody);
  return {folder->Exe()};
}

// The pipe through which bench/PaintProbe.cpp, preloaded into a program,
// reports the moment a list of at least `rows` rows is on screen there.
class TPaintProbe {
 public:
  explicit TPaintProbe(int rows) : rows_(rows) {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    if (fds_[1] >= 0) fcntl(fds_[1], F_SETFD, 0);  // the child inherits the write end
  }
  ~TPaintProbe() {
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  TPaintProbe(const TPaintProbe&) = delete;
  TPaintProbe& operator=(const TPaintProbe&) = delete;

  // This process's environment, with the probe preloaded (in place of any
  // LD_PRELOAD) and told where to write and how many rows to wait for.
  [[nodiscard]] std::vector<std::string> ChildEnv() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("PAINT_PROBE_", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back(std::string("LD_PRELOAD=") + PAINT_PROBE_PATH);
    env.push_back("PAINT_PROBE_FD=" + std::to_string(fds_[1]));
    env.push_back("PAINT_PROBE_ROWS=" + std::to_string(rows_));
    return env;
  }

  // Once the child is started: closes this process's write end, so that the
  // pipe ends when the child does.
  void ChildStarted() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  // When the rows were on screen, by the steady clock; nothing when the
  // program did not say so within `wait` or ended first.
  [[nodiscard]] std::optional<Clock::time_point> Wait(std::chrono::milliseconds wait) const {
    pollfd readable{fds_[0], POLLIN, 0};
    if (fds_[0] < 0 || poll(&readable, 1, int(wait.count())) != 1) return std::nullopt;
    char line[32] = {};
    if (read(fds_[0], line, sizeof line - 1) <= 0) return std::nullopt;
    return Clock::time_point(std::chrono::nanoseconds(std::strtoll(line, nullptr, 10)));
  }

 private:
  int rows_;
  int fds_[2] = {-1, -1};
};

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
void TimeToFirstRequest(benchmark::State& state, bool client, int stateEntries = 0) {
  for (auto _ : state) {
    TScriptedServer server;
    server.SetHandler(
        [](const TScriptedServer::Request&) { return TScriptedServer::Action::Ok(""); });
    std::unique_ptr<TClientFolder> folder;
    const std::vector<std::string> argv =
        LaunchArgs(client, server, folder, BARE_QT_WINDOW_PATH, stateEntries);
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

void BM_ClientStartToFirstRequestWithState(benchmark::State& state) {
  TimeToFirstRequest(state, true, kStateEntries);
}
BENCHMARK(BM_ClientStartToFirstRequestWithState)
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

// Starts the program, answers its File list with `rows` rows (any other
// request with an empty list) and times the way from the spawn to the frame
// with those rows flushed to the screen, as the probe reports it. The
// client with `stateEntries` has a state file of that many entries, its rows first.
void TimeToListOnScreen(benchmark::State& state, bool client, int stateEntries = 0) {
  const int rows = int(state.range(0));
  const std::string body = FileListBody(rows);
  const TScriptedServer::Action list = TScriptedServer::Action::Ok(body);
  double cpuMs = -1;
  for (auto _ : state) {
    TScriptedServer server;
    server.SetHandler([&list](const TScriptedServer::Request& request) {
      if (request.Target().rfind("/GetFileList", 0) == 0) return list;
      return TScriptedServer::Action::Ok("");
    });
    std::unique_ptr<TClientFolder> folder;
    const std::vector<std::string> argv =
        LaunchArgs(client, server, folder, BARE_QT_LIST_PATH, stateEntries, body);
    TPaintProbe probe(rows);
    const auto start = Clock::now();
    TChild child(argv, probe.ChildEnv());
    probe.ChildStarted();
    if (child.Pid() <= 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    const std::optional<Clock::time_point> shown = probe.Wait(30s);
    if (!shown) {
      state.SkipWithError("no list on screen within 30 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*shown - start).count());
    cpuMs = child.Kill();
  }
  state.counters["rows"] = rows;
  state.counters["cpu_ms"] = cpuMs;
}

void BM_ClientStartToListOnScreen(benchmark::State& state) {
  TimeToListOnScreen(state, true);
}
BENCHMARK(BM_ClientStartToListOnScreen)
    ->Arg(200)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ClientStartToListOnScreenWithState(benchmark::State& state) {
  TimeToListOnScreen(state, true, kStateEntries);
}
BENCHMARK(BM_ClientStartToListOnScreenWithState)
    ->Arg(200)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareQtListStartToListOnScreen(benchmark::State& state) {
  TimeToListOnScreen(state, false);
}
BENCHMARK(BM_BareQtListStartToListOnScreen)
    ->Arg(200)
    ->Arg(20000)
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
