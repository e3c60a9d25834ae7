#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"

// The player as a child process: started from its path with an argument
// vector (no shell, no search of PATH), in the folder that holds the player
// (the current directory when the path names no folder), with this program's
// environment and no descriptor or handle of this program beyond the standard
// input, output and error. On Linux the player ends with the thread that
// started it: the kernel sends it SIGTERM when that thread ends, whether this
// program ended or was killed (a player that changes its user on the way, as
// through setpriv, loses that signal with the change). So start it from a
// thread that lives as long as the player or this program does.
class TPlayerProcess {
 public:
  // Starts `path` with `args` (the arguments after the program's own name).
  // A missing or non-executable file fails here, with the reason; nothing
  // is started then.
  [[nodiscard]] static TResult<TPlayerProcess> Start(const std::string& path,
                                                     const std::vector<std::string>& args);

  TPlayerProcess(TPlayerProcess&& other) noexcept;
  TPlayerProcess& operator=(TPlayerProcess&& other) noexcept;
  TPlayerProcess(const TPlayerProcess&) = delete;
  TPlayerProcess& operator=(const TPlayerProcess&) = delete;
  // Neither waits nor ends the process: a player that was never waited for
  // runs on (on Linux it is reaped only when this program ends).
  ~TPlayerProcess();

  // Blocks, with no time limit, until the process has ended, and returns its
  // exit code (on Linux 128 + the signal number when a signal ended it).
  // Call once; later calls return the same code.
  int Wait();

  // The system's process id.
  [[nodiscard]] long Id() const;

 private:
  TPlayerProcess() = default;

#ifdef _WIN32
  void* process_ = nullptr;  // HANDLE
  void* thread_ = nullptr;   // HANDLE
  unsigned long id_ = 0;
#else
  int pid_ = -1;
#endif
  std::optional<int> exitCode_;
};
