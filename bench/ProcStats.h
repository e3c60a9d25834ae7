#pragma once

#include <sys/types.h>

#include <string>

// What a process holds, read from /proc/<pid> (Linux).

// One "Vm...:" line of /proc/<pid>/status ("VmRSS", "VmHWM") in KiB; -1 when
// it cannot be read.
[[nodiscard]] long StatusKiB(pid_t pid, const std::string& key);

// The resident size, threads and open descriptors of one process; -1 for
// what could not be read (the process has gone).
struct TProcStats {
  long rssKiB = -1;
  int threads = -1;
  int fds = -1;
};
[[nodiscard]] TProcStats ReadProcStats(pid_t pid);
