#include "player/PlayerProcess.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "common/Utf8Path.h"
#include "player/PlayerCommand.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

extern char** environ;
#endif

namespace {

// The player's absolute path; its parent is the folder the player runs in,
// which for a bare name is the current directory. A relative path is made
// absolute first, since it is to be found from here and not from that folder.
std::filesystem::path AbsolutePlayerPath(const std::filesystem::path& given, std::error_code& ec) {
  return std::filesystem::absolute(given, ec);
}

}  // namespace

#ifndef _WIN32

namespace {

// What the child reports through its pipe when it cannot become the player:
// the step that failed and its errno.
struct TStartFailure {
  int step = 0;
  int error = 0;
};
enum TStartStep : int { kDeathSignal = 1, kChangeFolder = 2, kExec = 3 };

// Writes the whole of `failure` to `fd`; in the child, between fork and exec.
void ReportFailure(int fd, int step, int error) {
  const TStartFailure failure{step, error};
  const char* bytes = reinterpret_cast<const char*>(&failure);
  size_t left = sizeof failure;
  while (left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= size_t(n);
  }
}

// Closes every descriptor from 3 up but `keep`; in the child. `limit` is the
// highest descriptor number plus one, known before the fork.
void CloseDescriptorsFrom3(int keep, int limit) {
#ifdef SYS_close_range
  const bool closed = (keep <= 3 || ::syscall(SYS_close_range, 3U, unsigned(keep - 1), 0U) == 0) &&
                      ::syscall(SYS_close_range, unsigned(keep + 1), ~0U, 0U) == 0;
  if (closed) return;
#endif
  for (int fd = 3; fd < limit; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// The child's side of the start: only calls that are safe after a fork in
// a program with threads. Never returns.
[[noreturn]] void BecomePlayer(const char* program, char* const* argv, const char* folder,
                               pid_t parent, int report, int limit) {
  // The player ends with this program, however this program ends (even
  // killed): the kernel sends it SIGTERM when the thread that started it
  // ends, and that thread waits for the player as long as this program
  // runs. A parent that died before this call is seen here.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    ReportFailure(report, kDeathSignal, errno);
    ::_exit(127);
  }
  if (::getppid() != parent) ::_exit(127);
  // The player thread's signal mask and an ignored SIGPIPE are this
  // program's business, not the player's; handled signals go back to their
  // defaults at exec by themselves.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors opened without close-on-exec (by this program or a library)
  // must not reach the player.
  CloseDescriptorsFrom3(report, limit);
  if (::chdir(folder) != 0) {
    ReportFailure(report, kChangeFolder, errno);
    ::_exit(127);
  }
  ::execve(program, argv, environ);
  ReportFailure(report, kExec, errno);
  ::_exit(127);
}

// Reads what the child reported before its exec: nothing, when the exec
// succeeded (the pipe's end closed with it).
std::optional<TStartFailure> ReadFailure(int fd) {
  TStartFailure failure;
  char* bytes = reinterpret_cast<char*>(&failure);
  size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = ::read(fd, bytes + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < sizeof failure) return std::nullopt;
  return failure;
}

}  // namespace

TResult<TPlayerProcess> TPlayerProcess::Start(const std::string& path,
                                              const std::vector<std::string>& args) {
  if (path.empty()) return Fail("no player path");
  std::error_code ec;
  const std::filesystem::path program = AbsolutePlayerPath(path, ec);
  if (ec) return Fail("cannot resolve the player path " + path + ": " + ec.message());
  const std::string folder = program.parent_path().string();

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child tells through this pipe why it could not become the player;
  // the exec closes it, so a read that finds its end empty means started.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return Fail("cannot prepare the player start: " + std::generic_category().message(errno));
  }
  rlimit files{};
  const int limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                        ? int(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                        : (1 << 16);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0)
    BecomePlayer(program.c_str(), argv.data(), folder.c_str(), parent, report[1], limit);
  const int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Fail("cannot start " + path + ": " + std::generic_category().message(forkError));
  }
  const std::optional<TStartFailure> failure = ReadFailure(report[0]);
  ::close(report[0]);
  TPlayerProcess process;
  process.pid_ = pid;
  if (failure) {
    (void)process.Wait();  // the child has ended: reaped here
    return Fail("cannot start " + path + ": " + std::generic_category().message(failure->error));
  }
  return process;
}

TPlayerProcess::TPlayerProcess(TPlayerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(other.exitCode_) {}

TPlayerProcess& TPlayerProcess::operator=(TPlayerProcess&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    exitCode_ = other.exitCode_;
  }
  return *this;
}

TPlayerProcess::~TPlayerProcess() = default;

int TPlayerProcess::Wait() {
  if (exitCode_) return *exitCode_;
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r = -1;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    exitCode_ = -1;
  } else if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128 + WTERMSIG(status);
  } else {
    exitCode_ = -1;
  }
  return *exitCode_;
}

long TPlayerProcess::Id() const {
  return pid_;
}

#else  // _WIN32

namespace {

void CloseIfOpen(void*& handle) {
  if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
  handle = nullptr;
}

}  // namespace

TResult<TPlayerProcess> TPlayerProcess::Start(const std::string& path,
                                              const std::vector<std::string>& args) {
  if (path.empty()) return Fail("no player path");
  std::error_code ec;
  const std::filesystem::path program = AbsolutePlayerPath(PathFromUtf8(path), ec);
  if (ec) return Fail("cannot resolve the player path " + path + ": " + ec.message());
  const std::wstring application = program.wstring();
  const std::wstring folder = program.parent_path().wstring();
  // The program is named apart from the command line, so the line's first
  // word never decides what runs.
  std::wstring commandLine = WideFromUtf8(WindowsCommandLine(path, args));

  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  // The C runtime's block of inherited descriptors belongs to this process.
  startup.cbReserved2 = 0;
  startup.lpReserved2 = nullptr;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      NORMAL_PRIORITY_CLASS, nullptr, folder.c_str(), &startup, &info)) {
    const DWORD code = GetLastError();
    return Fail("cannot start " + path + ": " +
                std::system_category().message(static_cast<int>(code)));
  }
  TPlayerProcess process;
  process.process_ = info.hProcess;
  process.thread_ = info.hThread;
  process.id_ = info.dwProcessId;
  return process;
}

TPlayerProcess::TPlayerProcess(TPlayerProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)),
      id_(other.id_),
      exitCode_(other.exitCode_) {}

TPlayerProcess& TPlayerProcess::operator=(TPlayerProcess&& other) noexcept {
  if (this != &other) {
    CloseIfOpen(process_);
    CloseIfOpen(thread_);
    process_ = std::exchange(other.process_, nullptr);
    thread_ = std::exchange(other.thread_, nullptr);
    id_ = other.id_;
    exitCode_ = other.exitCode_;
  }
  return *this;
}

TPlayerProcess::~TPlayerProcess() {
  CloseIfOpen(process_);
  CloseIfOpen(thread_);
}

int TPlayerProcess::Wait() {
  if (exitCode_) return *exitCode_;
  if (process_ == nullptr) return -1;
  DWORD code = 0;
  if (WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(static_cast<HANDLE>(process_), &code)) {
    exitCode_ = static_cast<int>(code);
  } else {
    exitCode_ = -1;
  }
  CloseIfOpen(process_);
  CloseIfOpen(thread_);
  return *exitCode_;
}

long TPlayerProcess::Id() const {
  return static_cast<long>(id_);
}

#endif
