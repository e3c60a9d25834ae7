#include "SampleServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

const char* const kServerPath = TAVELIN_SAMPLE_SERVER_PATH;

// Starts the server binary with its standard error on a pipe; gives the pid
// and the pipe's read end.
pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            int& errorPipe) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.find(name) == env.end()) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> all = {kServerPath};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, kServerPath, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + std::string(kServerPath));
  }
  errorPipe = fds[0];
  return pid;
}

// Reads from `fd` into `out`; false at the end or after `timeout` without data.
bool ReadSome(int fd, std::string& out, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  out.append(chunk, static_cast<size_t>(n));
  return true;
}

}  // namespace

TSampleServerProcess::TSampleServerProcess(const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& env) {
  std::vector<std::string> all = {"--listen", "127.0.0.1:0"};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = Spawn(all, env, stderr_);

  // The first line tells the port the system chose.
  const std::string marker = "listening on http://127.0.0.1:";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t found = std::string::npos;
  while ((found = text.find(marker)) == std::string::npos ||
         text.find('/', found + marker.size()) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(stderr_, text, 10000)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      ::close(stderr_);
      throw std::runtime_error("the sample server did not start: " + text);
    }
  }
  port_ = static_cast<uint16_t>(std::stoi(text.substr(found + marker.size())));
  log_ = text;
  reader_ = std::thread([this] {
    std::string chunk;
    while (ReadSome(stderr_, chunk, -1)) {
      std::lock_guard lock(mutex_);
      log_ += chunk;
      chunk.clear();
    }
  });
}

TSampleServerProcess::~TSampleServerProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();  // the pipe ends with the server
  ::close(stderr_);
}

std::string TSampleServerProcess::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string TSampleServerProcess::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

int TSampleServerProcess::SignalAndWait(int signal) {
  ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  return status;
}

int TSampleServerProcess::RunToEnd(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env,
                                   std::string& output) {
  int pipe = -1;
  const pid_t pid = Spawn(args, env, pipe);
  while (ReadSome(pipe, output, 10000)) {
  }
  ::close(pipe);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<TProcessInfo> ChildrenOf(pid_t parent) {
  std::vector<TProcessInfo> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) {
      children.push_back({std::stoi(name), stat.substr(open + 1, close - open - 1), state});
    }
  }
  return children;
}

std::optional<char> ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}
