#include "player/RemoteControl.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace {

TFailure Failed(const std::string& step, const asio::error_code& ec) {
  return Fail(step + ": " + ec.message());
}

}  // namespace

TResult<void> SendRemoteLine(int32_t port, std::string_view line) {
  if (port < 1 || port > 65535) {
    return Fail("remote-control port " + std::to_string(port) + " out of range");
  }
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                         static_cast<uint16_t>(port));
  asio::error_code ec;
  socket.connect(endpoint, ec);
  if (ec) return Failed("connect to 127.0.0.1:" + std::to_string(port), ec);
  asio::write(socket, asio::buffer(line.data(), line.size()), ec);
  if (ec) return Failed("send", ec);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  if (ec) return Failed("shut down", ec);
  socket.close(ec);
  if (ec) return Failed("close", ec);
  return {};
}
