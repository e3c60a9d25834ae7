/*
 * Carries bytes to and from a local endpoint, through asio on a Unix socket or overlapped calls on
 * a Windows named pipe. The constructor only stores the deadline and the text for lateness;
 * Connect has to succeed before Send or Receive can work. Each transfer is started asynchronously
 * and then waited for, which lets the shared deadline cut it short. A transfer that runs late is
 * brought to its end before the call returns, since it still refers to the caller's memory.
 * Failures come back as text that starts with the step's name.
 */
#include "player/LocalConnection.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "common/Utf8Path.h"
#else
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#endif

#ifndef _WIN32

struct TLocalConnection::TImpl {
  // Declared before the socket, which is built on it and has to be destroyed first.
  asio::io_context io;
  asio::local::stream_protocol::socket socket{io};
  TClock::time_point deadline;
  std::string late;

  // Drives the operation just started until its handler has set `done` or
  // the deadline has passed. Past it the socket is closed, which ends the
  // operation; its handler still runs here. False when the deadline ended it.
  bool RunUntil(const bool& done) {
    // A context that has run out of work counts as stopped and would return at once from the next
    // run, so every step restarts it.
    io.restart();
    io.run_until(deadline);
    // The handler's flag decides, not the clock: an operation that ended just before the deadline
    // keeps its own result.
    if (done) return true;
    asio::error_code ignored;
    socket.close(ignored);
    io.restart();
    // The handlers write to local variables of the calling method by reference. Returning before
    // the cancelled one has run would leave it pointing at a dead stack frame.
    io.run();
    return false;
  }
};

TLocalConnection::TLocalConnection(TClock::time_point deadline, std::string late)
    : impl_(std::make_unique<TImpl>()) {
  impl_->deadline = deadline;
  impl_->late = std::move(late);
}

TLocalConnection::~TLocalConnection() {
  asio::error_code ignored;
  impl_->socket.close(ignored);
}

TResult<void> TLocalConnection::Connect(const std::string& endpoint) {
  asio::error_code ec;
  bool done = false;
  impl_->socket.async_connect(asio::local::stream_protocol::endpoint(endpoint),
                              [&](const asio::error_code& e) {
                                ec = e;
                                done = true;
                              });
  // Lateness is tested before `ec`, because closing the socket makes the handler report a
  // cancelled operation, which would hide the real reason.
  if (!impl_->RunUntil(done)) return Fail("connect: " + impl_->late);
  if (ec) return Fail("connect: " + ec.message());
  return {};
}

TResult<void> TLocalConnection::Send(std::string_view bytes) {
  asio::error_code ec;
  bool done = false;
  // Unlike a single write, this completes only when all the bytes are written or an error occurs,
  // so no loop is needed here.
  asio::async_write(impl_->socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](const asio::error_code& e, std::size_t) {
                      ec = e;
                      done = true;
                    });
  if (!impl_->RunUntil(done)) return Fail("send: " + impl_->late);
  if (ec) return Fail("send: " + ec.message());
  return {};
}

TResult<std::size_t> TLocalConnection::Receive(char* buffer, std::size_t size) {
  asio::error_code ec;
  std::size_t got = 0;
  bool done = false;
  impl_->socket.async_read_some(asio::buffer(buffer, size),
                                [&](const asio::error_code& e, std::size_t n) {
                                  ec = e;
                                  got = n;
                                  done = true;
                                });
  if (!impl_->RunUntil(done)) return Fail("read: " + impl_->late);
  // The end of the stream is an ordinary result here, not a failure. `size` must be above 0, or a
  // read of nothing would look the same as a closed connection.
  if (ec == asio::error::eof) return std::size_t{0};
  if (ec) return Fail("read: " + ec.message());
  return got;
}

#else  // _WIN32

namespace {

std::string SystemText(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

struct TLocalConnection::TImpl {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;  // the overlapped steps' event, reset by each step
  TClock::time_point deadline;
  std::string late;

  // Milliseconds left before the deadline.
  [[nodiscard]] DWORD Left() const {
    // Rounded up, so that 0.3 ms left waits for 1 ms instead of giving up early; a deadline
    // already passed gives 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
  }

  void Close() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    // Resetting the handle makes a second Close harmless, as when the destructor follows a step
    // that ran late, and lets Transfer refuse further steps.
    pipe = INVALID_HANDLE_VALUE;
  }

  // One overlapped read or write, waited for until the deadline; past it the
  // step is cancelled and the pipe closed. The bytes moved; for a read 0
  // when the other side has closed.
  TResult<std::size_t> Transfer(bool write, char* data, DWORD size, const char* step) {
    if (pipe == INVALID_HANDLE_VALUE) return Fail(std::string(step) + ": not connected");
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    // No byte count is asked for here: for overlapped calls it comes from GetOverlappedResult,
    // also when the call completes at once.
    const BOOL started = write ? WriteFile(pipe, data, size, nullptr, &overlapped)
                               : ReadFile(pipe, data, size, nullptr, &overlapped);
    DWORD code = started ? ERROR_SUCCESS : GetLastError();
    if (!started && code != ERROR_IO_PENDING) {
      if (!write && code == ERROR_BROKEN_PIPE) return std::size_t{0};
      return Fail(std::string(step) + ": " + SystemText(code));
    }
    DWORD moved = 0;
    // With no time left this is only a look at the event, so a step that has already finished
    // still counts.
    if (WaitForSingleObject(event, Left()) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      // CancelIoEx only requests the end. Waiting for it here keeps the system from writing to
      // `overlapped` or the caller's buffer after they are gone.
      GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
      Close();
      return Fail(std::string(step) + ": " + late);
    }
    if (GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return std::size_t{moved};
    code = GetLastError();
    if (!write && code == ERROR_BROKEN_PIPE) return std::size_t{0};
    if (!write && code == ERROR_MORE_DATA) return std::size_t{moved};
    return Fail(std::string(step) + ": " + SystemText(code));
  }
};

TLocalConnection::TLocalConnection(TClock::time_point deadline, std::string late)
    : impl_(std::make_unique<TImpl>()) {
  impl_->deadline = deadline;
  impl_->late = std::move(late);
  // Manual reset, initially unsignalled. If creation fails the handle stays null, and Connect
  // refuses to go on.
  impl_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TLocalConnection::~TLocalConnection() {
  impl_->Close();
  if (impl_->event) CloseHandle(impl_->event);
}

TResult<void> TLocalConnection::Connect(const std::string& endpoint) {
  if (!impl_->event) return Fail("connect: " + SystemText(GetLastError()));
  const std::wstring name = WideFromUtf8(endpoint);
  // A successful wait reserves nothing: another client may take the free instance first, so the
  // open is tried again until it works, fails otherwise or time runs out.
  for (;;) {
    impl_->pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (impl_->pipe != INVALID_HANDLE_VALUE) return {};
    const DWORD code = GetLastError();
    if (code != ERROR_PIPE_BUSY) return Fail("connect: " + SystemText(code));
    // Every instance of the pipe is taken: one may come free in time.
    const DWORD left = impl_->Left();
    // Zero is caught before the call, since WaitNamedPipeW takes it to mean the pipe's default
    // wait, not no wait.
    if (left == 0 || !WaitNamedPipeW(name.c_str(), left)) return Fail("connect: " + impl_->late);
  }
}

TResult<void> TLocalConnection::Send(std::string_view bytes) {
  // A write may take only part of the bytes, so the rest is offered again. One that takes nothing
  // ends in failure, or the loop could spin for ever.
  while (!bytes.empty()) {
    const TResult<std::size_t> sent = impl_->Transfer(true, const_cast<char*>(bytes.data()),
                                                      static_cast<DWORD>(bytes.size()), "send");
    if (!sent) return Fail(sent.Error());
    if (sent.Value() == 0) return Fail("send: nothing was taken");
    bytes.remove_prefix(sent.Value());
  }
  return {};
}

TResult<std::size_t> TLocalConnection::Receive(char* buffer, std::size_t size) {
  return impl_->Transfer(false, buffer, static_cast<DWORD>(size), "read");
}

#endif
