#include "player/RemoteControl.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace {

bool Failed(std::string* error, const std::string& step, const asio::error_code& ec) {
  if (error != nullptr) *error = step + ": " + ec.message();
  return false;
}

}  // namespace

bool SendRemoteLine(int32_t port, std::string_view line, std::string* error) {
  if (port < 1 || port > 65535) {
    if (error != nullptr) *error = "remote-control port " + std::to_string(port) + " out of range";
    return false;
  }
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                         static_cast<uint16_t>(port));
  asio::error_code ec;
  socket.connect(endpoint, ec);
  if (ec) return Failed(error, "connect to 127.0.0.1:" + std::to_string(port), ec);
  asio::write(socket, asio::buffer(line.data(), line.size()), ec);
  if (ec) return Failed(error, "send", ec);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  if (ec) return Failed(error, "shut down", ec);
  socket.close(ec);
  if (ec) return Failed(error, "close", ec);
  return true;
}
