#include "wol/WolSender.h"

#include <asio.hpp>
#include <exception>
#include <string>
#include <system_error>

#include "wol/MacAddress.h"
#include "wol/MagicPacket.h"

struct TWolSender::Impl {
  asio::io_context io;
  asio::ip::udp::socket socket{io};
};

TWolSender::TWolSender() {
  try {
    impl_ = std::make_unique<Impl>();  // the I/O context needs descriptors of its own
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "Cannot open a UDP socket");
  }
  std::error_code error;
  impl_->socket.open(asio::ip::udp::v4(), error);
  if (error) throw std::system_error(error, "Cannot open a UDP socket");
  impl_->socket.set_option(asio::socket_base::broadcast(true), error);
  if (error) throw std::system_error(error, "Cannot allow broadcasts on the UDP socket");
}

TWolSender::~TWolSender() = default;

namespace {

// The IPv4 address of `host`: a dotted address as it is, a name through the
// system's lookup. Throws std::system_error or std::runtime_error.
asio::ip::address_v4 ResolveIPv4(asio::io_context& io, std::string_view host) {
  // An empty name would make the lookup answer with this machine's own address.
  if (host.empty()) throw std::runtime_error("no host to send to");
  if (host.find('\0') != std::string_view::npos) {
    throw std::runtime_error("the host name holds a NUL byte");
  }
  asio::ip::udp::resolver resolver(io);
  // No "address configured" flag: inside a network with loopback only it
  // would hide every IPv4 address, loopback's included.
  const auto results = resolver.resolve(asio::ip::udp::v4(), std::string(host), "0",
                                        asio::ip::resolver_base::numeric_service);
  for (const auto& entry : results) {
    const asio::ip::address address = entry.endpoint().address();
    if (address.is_v4()) return address.to_v4();
  }
  throw std::runtime_error("the host has no IPv4 address");
}

}  // namespace

TResult<void> TWolSender::Send(std::string_view macText, bool broadcast, std::string_view host,
                               int32_t port) noexcept {
  try {
    const TMagicPacket packet = MakeMagicPacket(StrToMACAddress(macText));
    if (port < 1 || port > 65535) {
      return Fail("port " + std::to_string(port) + " is outside 1..65535");
    }
    const asio::ip::address_v4 address =
        broadcast ? asio::ip::address_v4::broadcast() : ResolveIPv4(impl_->io, host);
    const asio::ip::udp::endpoint destination(address, static_cast<uint16_t>(port));
    const size_t written = impl_->socket.send_to(asio::buffer(packet), destination);
    if (written != packet.size()) {
      return Fail("only " + std::to_string(written) + " bytes of the packet were sent");
    }
    return {};
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unknown error");
  }
}
