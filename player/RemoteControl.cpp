#include "player/RemoteControl.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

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

}  // namespace

TResult<void> SendRemoteLine(int32_t port, std::string_view line) {
  if (port < 1 || port > 65535) {
    return Fail("remote-control port " + std::to_string(port) + " out of range");
  }
  const TClock::time_point deadline = TClock::now() + kRemoteLineTimeLimit;
  const std::string target = "127.0.0.1:" + std::to_string(port);
  const std::string late =
      "no answer within " + std::to_string(kRemoteLineTimeLimit.count()) + " ms";
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                         static_cast<uint16_t>(port));
  asio::error_code ec;
  bool done = false;
  socket.async_connect(endpoint, [&](const asio::error_code& e) {
    ec = e;
    done = true;
  });
  if (!RunUntil(io, socket, done, deadline)) return Fail("connect to " + target + ": " + late);
  if (ec) return Failed("connect to " + target, ec);
  done = false;
  asio::async_write(socket, asio::buffer(line.data(), line.size()),
                    [&](const asio::error_code& e, std::size_t) {
                      ec = e;
                      done = true;
                    });
  if (!RunUntil(io, socket, done, deadline)) return Fail("send to " + target + ": " + late);
  if (ec) return Failed("send", ec);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  if (ec) return Failed("shut down", ec);
  socket.close(ec);
  if (ec) return Failed("close", ec);
  return {};
}
