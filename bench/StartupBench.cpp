// The client as a whole process: the time from starting the executable to its
// first request reaching the server, and its memory once a 20,000-row File
// list is on screen; each beside BareQtWindow, a bare Qt window that sends one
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/ScriptedServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRows = 20000;

// A File list body: 20,000 recording names of 20 to 60 bytes, half of them
// with Shift_JIS titles, separated by form feeds.
std::string ListBody() {
  static const char* const kJapanese[] = {"\x83\x65\x83\x58\x83\x67", "\x92\x6E\x83\x66\x83\x57",
                                          "\x94\xD4\x91\x67", "\x83\x6A\x83\x85\x81\x5B\x83\x58",
                                          "\x81\x79\x8D\xC4\x81\x7A"};
  static const char* const kWords[] = {"News", "Drama", "Anime", "Movie", "Sports", "_"};
  uint64_t state = 7;
  auto below = [&state](uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33) % n;
  };
  std::string body;
  for (int i = 0; i < kRows; ++i) {
    if (i > 0) body += '\f';
    const size_t length = 20 + below(41);
    std::string row = "2024" + std::to_string(1010 + below(2000)) + "_";
    const bool japanese = below(2) == 0;
    while (row.size() + 3 < length) {
      row += japanese && below(3) != 0 ? kJapanese[below(5)] : kWords[below(6)];
    }
    row.resize(length - 3);
    if (japanese && (static_cast<unsigned char>(row.back()) & 0x80)) row.back() = '_';
    body += row + ".ts";
  }
  return body;
}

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
  explicit TClientFolder(uint16_t port) {
    char name[] = "/tmp/tavelin-startup.XXXXXX";
    dir_ = mkdtemp(name);
    exe_ = (dir_ / "TavelinClient").string();
    fs::copy_file(TAVELIN_CLIENT_PATH, exe_);
    std::ofstream ini(dir_ / "TavelinClient.ini", std::ios::binary);
    ini << "[System]\r\nHost=127.0.0.1\r\nPort=" << port << "\r\nVLCPath=" << STANDIN_PLAYER_PATH
        << "\r\nActivePage=0\r\n";
  }
  ~TClientFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TClientFolder(const TClientFolder&) = delete;
  TClientFolder& operator=(const TClientFolder&) = delete;
  [[nodiscard]] const std::string& Exe() const { return exe_; }

 private:
  fs::path dir_;
  std::string exe_;
};

// One line of /proc/PID/status ("VmRSS", "VmHWM"), in KiB.
long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream values(line.substr(key.size() + 1));
      long kib = 0;
      values >> kib;
      return kib;
    }
  }
  return -1;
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
    const std::string port = std::to_string(server.Port());
    std::unique_ptr<TClientFolder> folder;
    std::vector<std::string> argv;
    if (client) {
      folder = std::make_unique<TClientFolder>(server.Port());
      argv = {folder->Exe()};
    } else {
      argv = {BARE_QT_WINDOW_PATH, port};
    }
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
// 20,000 rows, waits for its memory to settle, and reads its resident and peak
// resident size.
void Memory(benchmark::State& state, bool client, bool withRows = true) {
  static const std::string body = ListBody();
  long rss = -1, hwm = -1;
  for (auto _ : state) {
    TScriptedServer server;
    // The bare window gets an empty reply: it only stands for the floor.
    const TScriptedServer::Action reply =
        TScriptedServer::Action::Ok(client && withRows ? body : "");
    server.SetHandler([reply](const TScriptedServer::Request&) { return reply; });
    std::unique_ptr<TClientFolder> folder;
    std::vector<std::string> argv;
    if (client) {
      folder = std::make_unique<TClientFolder>(server.Port());
      argv = {folder->Exe()};
    } else {
      argv = {BARE_QT_WINDOW_PATH, std::to_string(server.Port())};
    }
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
  Memory(state, true);
}
BENCHMARK(BM_ClientMemoryWith20000RowList)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ClientMemoryWithEmptyList(benchmark::State& state) {
  Memory(state, true, false);
}
BENCHMARK(BM_ClientMemoryWithEmptyList)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BareQtWindowMemory(benchmark::State& state) {
  Memory(state, false);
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
