#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The built sample server, run as a child process on a free port of
// 127.0.0.1. Its standard error (one line per request) is collected.
class TSampleServerProcess {
 public:
  // Starts the server with `args` (after --listen) and `env` added to the
  // environment; waits for its "listening" line. Throws std::runtime_error
  // when it exits first, with what it wrote.
  TSampleServerProcess(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});
  ~TSampleServerProcess();  // kills it if it still runs
  TSampleServerProcess(const TSampleServerProcess&) = delete;
  TSampleServerProcess& operator=(const TSampleServerProcess&) = delete;

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] uint16_t Port() const { return port_; }
  [[nodiscard]] std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"
  [[nodiscard]] std::string Log() const;

  // Sends `signal` and waits (up to 10 s) for the end; gives the wait status.
  int SignalAndWait(int signal);

  // Runs the server binary with `args` to its end (for option mistakes);
  // gives the exit code and what it wrote.
  static int RunToEnd(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, std::string& output);

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::string log_;
  std::thread reader_;
  bool reaped_ = false;
};

// The processes whose parent is `pid`, with their names (from /proc).
struct TProcessInfo {
  pid_t pid;
  std::string name;
  char state;
};
[[nodiscard]] std::vector<TProcessInfo> ChildrenOf(pid_t pid);
// The state letter of `pid` ('Z' a zombie), or nothing when it does not exist.
[[nodiscard]] std::optional<char> ProcessState(pid_t pid);

// Whether a program is found in PATH.
[[nodiscard]] bool HaveProgram(const std::string& name);
