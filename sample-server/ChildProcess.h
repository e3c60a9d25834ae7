#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A child process (ffmpeg, ffprobe) whose standard output is a pipe to the
// server. Its standard input is /dev/null. Its standard error is a pipe too:
// each line goes to the log escaped, after the program's name and pid, so
// that what a child prints (a file name, say) cannot pass for a line of the
// server's own. The child is killed with the server: it asks the kernel for
// SIGKILL when the thread that started it ends, and every running child is
// listed so that KillAllChildren can end them at shutdown.
// The descriptor a child is given its input file on, and the name it
// opens it by: a fresh reading of the same file, not of its path.
constexpr int kChildInput = 3;
constexpr const char* kChildInputUrl = "file:/dev/fd/3";

class TChildProcess {
 public:
  // Starts `program` (a full path) with `args` (args[0] is the name it is
  // shown under); `input`, unless -1, becomes the child's descriptor 3
  // (kChildInput). Throws std::system_error when it cannot, and when the
  // server is shutting down.
  [[nodiscard]] static std::shared_ptr<TChildProcess> Start(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            int input = -1);
  ~TChildProcess();  // kills the child if it still runs, reaps it, closes the pipe
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Waits up to `timeoutMs` (-1: without end) for the child's output and
  // appends what came to `out`, logging its error lines meanwhile. Gives the
  // count of bytes read, 0 at the end of the output, -1 when the time ran
  // out. One reader at a time.
  ssize_t ReadOutput(std::string& out, int timeoutMs);

  // Kills the child (SIGKILL) unless it has ended, and reaps it. Safe to
  // call from any thread, any number of times.
  void Kill();
  // Waits for the child to end and reaps it; returns the wait status.
  int Wait();

 private:
  TChildProcess(pid_t pid, int output, int errors, std::string name)
      : pid_(pid), output_(output), errors_(errors), name_(std::move(name)) {}
  // Reads what the child wrote to its standard error; false when nothing
  // more is there now or ever.
  bool ReadErrors();
  // Logs the complete lines of errorLine_; `all`: the rest too.
  void LogErrors(bool all);

  const pid_t pid_;
  const int output_;
  int errors_;             // -1 once it has ended; used by the reader only
  std::string errorLine_;  // error output not logged yet
  const std::string name_;
  std::mutex reapMutex_;   // one reaper at a time
  std::mutex stateMutex_;  // guards reaped_ and status_: no signal after reaping
  bool reaped_ = false;
  int status_ = 0;
};

// Kills every running child and refuses new ones from now on (shutdown).
void KillAllChildren();

// Runs `program` to its end and gives its standard output (at most
// `limit` bytes are kept), or nothing when it cannot start, exits with a
// status other than 0, or has not ended within `timeout` (it is killed).
[[nodiscard]] std::optional<std::string> RunForOutput(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds timeout,
                                                      int input = -1, size_t limit = 1 << 20);

// The full path of an executable `name` found in PATH, or empty.
[[nodiscard]] std::string FindProgram(const std::string& name);
