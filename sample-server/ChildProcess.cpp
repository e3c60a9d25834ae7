#include "sample-server/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string_view>
#include <system_error>

#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"

namespace {

// Every child that has not been reaped yet. A pid leaves the set before it
// is reaped, so KillAllChildren never signals a pid that was handed on.
struct TRegistry {
  std::mutex mutex;
  std::set<pid_t> running;
  bool closed = false;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Closes every descriptor from `first` on by reading /proc/self/fd; false
// when that folder cannot be read. Only system calls: it runs in the child
// between fork and exec.
bool CloseListedFrom(int first) {
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(dirent64) char buffer[4096];
  ssize_t size = 0;
  while ((size = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
    for (ssize_t offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      int fd = 0;
      const char* digit = entry->d_name;
      for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
      if (*digit == '\0' && digit != entry->d_name && fd >= first && fd != dir) ::close(fd);
    }
  }
  ::close(dir);
  return size == 0;
}

// Closes every descriptor from `first` on, so that no socket or pipe of the
// server leaks into a child. close_range is missing before Linux 5.9 (and
// may be refused by a sandbox); then the open ones are listed, or, without
// /proc, every number up to the limit is closed.
void CloseDescriptorsFrom(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  if (CloseListedFrom(first)) return;
  rlimit limit{};
  const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
                         : 1 << 16;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < end; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The descriptors a child is started with. Those not handed on are closed
// with it.
struct TChildEnds {
  int devNull = -1;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};

  // Opens them all; throws std::system_error when one cannot be made.
  void Open() {
    devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) ThrowErrno("open /dev/null");
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) ThrowErrno("pipe");
    // Errors are read as they come, between reads of the output.
    ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  }
  TChildEnds() = default;
  ~TChildEnds() {
    for (const int fd : {devNull, output[0], output[1], errors[0], errors[1]}) CloseFd(fd);
  }
  TChildEnds(const TChildEnds&) = delete;
  TChildEnds& operator=(const TChildEnds&) = delete;
};

// The child's side of fork: only system calls until exec.
[[noreturn]] void ExecChild(const std::string& program, char* const argv[], const TChildEnds& ends,
                            int input, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the server ended before prctl
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);  // ignored in the server; an ignored signal survives exec
  if (::dup2(ends.devNull, STDIN_FILENO) < 0 || ::dup2(ends.output[1], STDOUT_FILENO) < 0 ||
      ::dup2(ends.errors[1], STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  if (input == kChildInput) {
    ::fcntl(input, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
  } else if (input >= 0 && ::dup2(input, kChildInput) < 0) {
    ::_exit(127);
  }
  CloseDescriptorsFrom(input >= 0 ? kChildInput + 1 : kChildInput);
  ::execv(program.c_str(), argv);
  ::_exit(127);
}

}  // namespace

std::shared_ptr<TChildProcess> TChildProcess::Start(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    int input) {
  // Everything the child needs is made before fork: after it, the child of a
  // threaded program may only make system calls until exec.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TChildEnds ends;
  ends.Open();
  const pid_t parent = ::getpid();

  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.closed) {
    throw std::system_error(ECANCELED, std::generic_category(), "the server is shutting down");
  }
  const pid_t pid = ::fork();
  if (pid == 0) ExecChild(program, argv.data(), ends, input, parent);
  if (pid < 0) ThrowErrno("fork");
  registry.running.insert(pid);
  auto child = std::shared_ptr<TChildProcess>(
      new TChildProcess(pid, ends.output[0], ends.errors[0], args.empty() ? program : args[0]));
  ends.output[0] = -1;
  ends.errors[0] = -1;
  return child;
}

TChildProcess::~TChildProcess() {
  Kill();
  // What the child wrote last is in the pipe now.
  while (errors_ >= 0 && ReadErrors()) {
  }
  if (!errorLine_.empty()) LogErrors(true);
  CloseFd(output_);
  CloseFd(errors_);
}

ssize_t TChildProcess::ReadOutput(std::string& out, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      wait = static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now())
                                                       .count()));
    }
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};  // -1 once errors ended
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 0;
    if (ready == 0) return -1;
    if (fds[1].revents != 0) ReadErrors();
    if (fds[0].revents == 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    out.append(chunk, static_cast<size_t>(n));
    return n;
  }
}

bool TChildProcess::ReadErrors() {
  char chunk[4096];
  const ssize_t n = ::read(errors_, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR;
  if (n == 0) {
    CloseFd(errors_);
    errors_ = -1;
    return false;
  }
  errorLine_.append(chunk, static_cast<size_t>(n));
  LogErrors(false);
  return true;
}

void TChildProcess::LogErrors(bool all) {
  constexpr size_t kLongest = 1000;
  for (;;) {
    size_t end = errorLine_.find('\n');
    if (end == std::string::npos) {
      if (!all && errorLine_.size() < kLongest) return;
      end = std::min(errorLine_.size(), kLongest);
    }
    std::string_view line = std::string_view(errorLine_).substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) LogLine(name_ + " pid " + std::to_string(pid_) + ": " + LogSafe(line));
    errorLine_.erase(0, std::min(errorLine_.size(), end + 1));
    if (errorLine_.empty()) return;
  }
}

void TChildProcess::Kill() {
  {
    std::lock_guard state(stateMutex_);
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
  }
  Wait();
}

int TChildProcess::Wait() {
  std::lock_guard reaper(reapMutex_);
  {
    std::lock_guard state(stateMutex_);
    if (reaped_) return status_;
  }
  // Wait for the end without reaping, so the pid stays ours while it leaves
  // the registry; only then is it reaped.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  std::lock_guard state(stateMutex_);
  {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.running.erase(pid_);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  reaped_ = true;
  return status_;
}

void KillAllChildren() {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.closed = true;
  for (const pid_t pid : registry.running) ::kill(pid, SIGKILL);
}

std::optional<std::string> RunForOutput(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout, int input,
                                        size_t limit) {
  std::shared_ptr<TChildProcess> child;
  try {
    child = TChildProcess::Start(program, args, input);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string output;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const ssize_t n =
        child->ReadOutput(output, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (n == 0) break;
    if (n < 0) {
      LogLine((args.empty() ? program : args[0]) + " pid " + std::to_string(child->Pid()) +
              " ended: no answer within " + std::to_string(timeout.count()) + " ms");
      child->Kill();
      return std::nullopt;
    }
    if (output.size() > limit) output.resize(limit);
  }
  const int status = child->Wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}
