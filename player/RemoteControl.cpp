#include "player/RemoteControl.h"

#include <array>
#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <optional>
#include <system_error>

namespace {

using TClock = std::chrono::steady_clock;

TFailure Failed(const std::string& step, const asio::error_code& ec) {
  return Fail(step + ": " + ec.message());
}

// Drives the operation just started on `socket` until its handler has set
// `done` or `deadline` has passed. Past it the socket is closed, which ends
// the operation; its handler still runs here, before the variables it writes
// go out of scope. False when the deadline ended the wait.
bool RunUntil(asio::io_context& io, asio::ip::tcp::socket& socket, const bool& done,
              TClock::time_point deadline) {
  io.restart();
  io.run_until(deadline);
  if (done) return true;
  asio::error_code ignored;
  socket.close(ignored);
  io.restart();
  io.run();
  return false;
}

std::string Target(int32_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

std::string Late(std::chrono::milliseconds limit) {
  return "no answer within " + std::to_string(limit.count()) + " ms";
}

// Connects `socket` to the player's port and writes `bytes`, before
// `deadline`; `late` is the reason given when the deadline ends the wait.
TResult<void> ConnectAndSend(asio::io_context& io, asio::ip::tcp::socket& socket, int32_t port,
                             std::string_view bytes, TClock::time_point deadline,
                             const std::string& late) {
  if (port < 1 || port > 65535) {
    return Fail("remote-control port " + std::to_string(port) + " out of range");
  }
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                         static_cast<uint16_t>(port));
  asio::error_code ec;
  bool done = false;
  socket.async_connect(endpoint, [&](const asio::error_code& e) {
    ec = e;
    done = true;
  });
  if (!RunUntil(io, socket, done, deadline))
    return Fail("connect to " + Target(port) + ": " + late);
  if (ec) return Failed("connect to " + Target(port), ec);
  done = false;
  asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](const asio::error_code& e, std::size_t) {
                      ec = e;
                      done = true;
                    });
  if (!RunUntil(io, socket, done, deadline)) return Fail("send to " + Target(port) + ": " + late);
  if (ec) return Failed("send", ec);
  return {};
}

// The seconds one line of the reply tells (its end of line already gone),
// when the line, past any prompts "> " and a carriage return, is a whole
// non-negative number that fits.
std::optional<int32_t> SecondsInLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (line.substr(0, 2) == "> ") line.remove_prefix(2);
  if (line.empty()) return std::nullopt;
  for (const char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int32_t seconds = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return seconds;
}

// Takes the whole lines off the front of `pending` until one tells the
// seconds; with `closed`, what is left after them counts as a line too.
std::optional<int32_t> TakeSeconds(std::string& pending, bool closed) {
  for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
    const std::optional<int32_t> seconds = SecondsInLine(std::string_view(pending).substr(0, nl));
    pending.erase(0, nl + 1);
    if (seconds) return seconds;
  }
  return closed ? SecondsInLine(pending) : std::nullopt;
}

// Reads the reply on `socket` until a line tells the seconds.
TResult<int32_t> ReadSeconds(asio::io_context& io, asio::ip::tcp::socket& socket,
                             TClock::time_point deadline, const std::string& late) {
  std::string pending;
  std::size_t total = 0;
  std::array<char, 512> chunk{};
  for (;;) {
    asio::error_code ec;
    std::size_t got = 0;
    bool done = false;
    socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& e, std::size_t n) {
      ec = e;
      got = n;
      done = true;
    });
    if (!RunUntil(io, socket, done, deadline)) return Fail("read the played time: " + late);
    if (ec && ec != asio::error::eof) return Failed("read the played time", ec);
    pending.append(chunk.data(), got);
    total += got;
    if (const std::optional<int32_t> seconds = TakeSeconds(pending, bool(ec))) return *seconds;
    if (ec) return Fail("the player closed the connection without telling the played time");
    if (total > kPlayedSecondsReplyLimit) {
      return Fail("no played time in the first " + std::to_string(kPlayedSecondsReplyLimit) +
                  " bytes of the reply");
    }
  }
}

}  // namespace

TResult<void> SendRemoteLine(int32_t port, std::string_view line) {
  const TClock::time_point deadline = TClock::now() + kRemoteLineTimeLimit;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const TResult<void> sent =
      ConnectAndSend(io, socket, port, line, deadline, Late(kRemoteLineTimeLimit));
  if (!sent) return sent;
  asio::error_code ec;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  if (ec) return Failed("shut down", ec);
  socket.close(ec);
  if (ec) return Failed("close", ec);
  return {};
}

TResult<int32_t> AskPlayedSeconds(int32_t port, std::chrono::milliseconds limit) {
  const TClock::time_point deadline = TClock::now() + limit;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const TResult<void> sent =
      ConnectAndSend(io, socket, port, "get_time\r\n", deadline, Late(limit));
  if (!sent) return Fail(sent.Error());
  TResult<int32_t> seconds = ReadSeconds(io, socket, deadline, Late(limit));
  asio::error_code ignored;
  socket.close(ignored);
  return seconds;
}
