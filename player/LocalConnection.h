#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/Result.h"

// A connection to a program on this machine through a local endpoint: a
// Unix socket's path on Linux, a named pipe's name ("\\.\pipe\...", UTF-8)
// on Windows. Every step shares one deadline; a step the deadline ends
// fails with `late` as its reason, and the connection is then closed. The
// connection closes when the object goes.
class TLocalConnection {
 public:
  using TClock = std::chrono::steady_clock;

  TLocalConnection(TClock::time_point deadline, std::string late);
  ~TLocalConnection();
  TLocalConnection(const TLocalConnection&) = delete;
  TLocalConnection& operator=(const TLocalConnection&) = delete;

  TResult<void> Connect(const std::string& endpoint);
  // Writes all of `bytes`.
  TResult<void> Send(std::string_view bytes);
  // Reads what has come, at most `size` bytes, into `buffer`; 0 when the
  // other side has closed.
  TResult<std::size_t> Receive(char* buffer, std::size_t size);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
