#include "player/PlayerProcess.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "common/Utf8Path.h"
#include "player/PlayerCommand.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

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

// posix_spawn's attribute and file-action objects, released on every path.
struct TSpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int failure = 0;

  TSpawnSetup() {
    failure = posix_spawn_file_actions_init(&actions);
    if (failure == 0) failure = posix_spawnattr_init(&attr);
  }
  ~TSpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

}  // namespace

TResult<TPlayerProcess> TPlayerProcess::Start(const std::string& path,
                                              const std::vector<std::string>& args) {
  if (path.empty()) return Fail("no player path");
  std::error_code ec;
  const std::filesystem::path program = AbsolutePlayerPath(path, ec);
  if (ec) return Fail("cannot resolve the player path " + path + ": " + ec.message());
  const std::string folder = program.parent_path().string();

  TSpawnSetup setup;
  if (setup.failure != 0) {
    return Fail("cannot prepare the player start: " +
                std::generic_category().message(setup.failure));
  }
  // Descriptors opened without close-on-exec (by this program or a library)
  // must not reach the player, so everything from 3 up is closed in the child.
  int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
  // The player thread's signal mask and an ignored SIGPIPE are this
  // program's business, not the player's.
  sigset_t noSignals;
  sigset_t defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &noSignals);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    return Fail("cannot prepare the player start: " + std::generic_category().message(rc));
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // glibc's posix_spawn reports a failed chdir or exec as its result, so a
  // missing or non-executable player fails here rather than as an exit code.
  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) {
    return Fail("cannot start " + path + ": " + std::generic_category().message(rc));
  }
  TPlayerProcess process;
  process.pid_ = pid;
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
