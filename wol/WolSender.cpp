/*
 * Opens a broadcast-enabled UDP socket and sends magic packets through it, holding the caller
 * until the name lookup and the send are over. Open hands out a client only once its socket is
 * ready, and Send uses that same socket on each call. Both turn exceptions into failed results,
 * because one leaving a noexcept function would end the program.
 */
#include "wol/WolSender.h"

#include <asio.hpp>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "wol/MacAddress.h"
#include "wol/MagicPacket.h"

struct TWolSender::Impl {
  asio::io_context io;
  asio::ip::udp::socket socket{io};
};

TWolSender::TWolSender(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TResult<std::unique_ptr<TWolSender>> TWolSender::Open() noexcept {
  try {
    auto impl = std::make_unique<Impl>();  // the I/O context needs descriptors of its own
    std::error_code error;
    impl->socket.open(asio::ip::udp::v4(), error);
    if (error) return Fail("Cannot open a UDP socket: " + error.message());
    impl->socket.set_option(asio::socket_base::broadcast(true), error);
    if (error) return Fail("Cannot allow broadcasts on the UDP socket: " + error.message());
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<TWolSender>(new TWolSender(std::move(impl)));
  } catch (const std::system_error& e) {
    return Fail("Cannot open a UDP socket: " + e.code().message());
  } catch (const std::exception& e) {
    return Fail(std::string("Cannot open a UDP socket: ") + e.what());
  } catch (...) {
    return Fail("Cannot open a UDP socket: unknown error");
  }
}

// Defined here, where Impl is complete: unique_ptr cannot delete an incomplete type.
TWolSender::~TWolSender() = default;

TResult<void> TWolSender::Send(std::string_view macText, bool broadcast, std::string_view host,
                               int32_t port, const TLookupLimits& limits) noexcept {
  try {
    // Parsed first, so a bad MAC text is the error told even when the port is wrong too.
    const TMagicPacket packet = MakeMagicPacket(StrToMACAddress(macText));
    if (port < 1 || port > 65535) {
      return Fail("port " + std::to_string(port) + " is outside 1..65535");
    }
    asio::ip::address_v4 address = asio::ip::address_v4::broadcast();
    if (!broadcast) {
      const TLookupResult found = LookUpIPv4(std::string(host), limits);
      if (!found.Found()) return Fail(found.error);
      address = asio::ip::address_v4(found.addresses.front());
    }
    // The range check above keeps this cast exact; without it port 65545 would turn into 9.
    const asio::ip::udp::endpoint destination(address, static_cast<uint16_t>(port));
    // This overload throws when the send fails, and the catch below makes that the result.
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
