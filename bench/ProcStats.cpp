#include "bench/ProcStats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// The entries of a folder of /proc; -1 when it cannot be listed.
int Entries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return -1;
  int count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

}  // namespace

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

TProcStats ReadProcStats(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  TProcStats stats;
  stats.rssKiB = StatusKiB(pid, "VmRSS");
  stats.threads = Entries(proc / "task");
  stats.fds = Entries(proc / "fd");
  // Listing our own descriptors takes one for the listing: not counted.
  if (pid == ::getpid() && stats.fds > 0) --stats.fds;
  return stats;
}
