/*
 * Carries requests and replies over one blocking TCP socket. Open connects and remembers host and
 * port, Send writes, and the reader pulls reply bytes through a source wrapped around the same
 * socket. Before another request, IsOpenTo and IsReusable tell whether the connection can serve
 * again. Socket errors leave as THttpError, except in Close and IsReusable, which swallow them.
 */
#include "server/HttpConnection.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "server/ByteSource.h"
#include "server/HttpError.h"
#include "server/HttpReply.h"

namespace {

class TSocketSource final : public TByteSource {
 public:
  explicit TSocketSource(asio::ip::tcp::socket& socket) : socket_(socket) {}

  std::size_t ReadSome(char* data, std::size_t size) override {
    std::error_code error;
    const std::size_t count = socket_.read_some(asio::buffer(data, size), error);
    // The peer closing its side is reported as zero bytes, not as an error, which leaves it to the
    // reader to judge whether the reply was complete.
    if (error == asio::error::eof) return 0;
    if (error) throw THttpError("connection broken: " + error.message());
    return count;
  }

 private:
  asio::ip::tcp::socket& socket_;
};

}  // namespace

// The order of the members matters: the socket needs io, source refers to the socket and reader is
// built on source, so each must be constructed after the one it uses.
struct THttpConnection::Impl {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  TSocketSource source{socket};
  THttpReplyReader reader{source};
  std::string host;
  uint16_t port = 0;
};

THttpConnection::THttpConnection() : impl_(std::make_unique<Impl>()) {}

THttpConnection::~THttpConnection() {
  Close();
}

void THttpConnection::Open(const std::string& host, uint16_t port) {
  Close();
  std::error_code error;
  asio::ip::tcp::resolver resolver(impl_->io);
  const auto endpoints = resolver.resolve(asio::ip::tcp::v4(), host, std::to_string(port),
                                          asio::ip::resolver_base::numeric_service, error);
  if (error) throw THttpError("cannot resolve " + host + ": " + error.message());
  asio::connect(impl_->socket, endpoints, error);
  if (error) {
    Close();
    throw THttpError("cannot connect to " + host + ": " + error.message());
  }
  // Each request goes out in one write, so waiting to fill a segment only
  // delays it.
  impl_->socket.set_option(asio::ip::tcp::no_delay(true), error);
  impl_->host = host;
  impl_->port = port;
}

void THttpConnection::Close() {
  std::error_code ignored;
  if (impl_->socket.is_open()) {
    impl_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    impl_->socket.close(ignored);
  }
  // Done even when the socket was not open, so a new connection starts with a reset reader.
  impl_->reader.Reset();
  impl_->host.clear();
  impl_->port = 0;
}

bool THttpConnection::IsOpen() const {
  return impl_->socket.is_open();
}

bool THttpConnection::IsOpenTo(std::string_view host, uint16_t port) const {
  return IsOpen() && impl_->host == host && impl_->port == port;
}

bool THttpConnection::IsReusable() {
  // Bytes left in the reader belong to no request still to be sent, so they rule out reuse.
  if (!IsOpen() || impl_->reader.HasBufferedBytes()) return false;
  // A read that must not wait: "would block" means the server has neither
  // closed the connection nor sent anything since the last reply.
  std::error_code error;
  impl_->socket.non_blocking(true, error);
  if (error) return false;
  char byte = 0;
  // A byte that does arrive is lost here, which does no harm to a later reply only because the
  // answer is then false and the connection must not be used again.
  impl_->socket.read_some(asio::buffer(&byte, 1), error);
  const bool idle = error == asio::error::would_block;
  // Send and the reader count on a blocking socket, so failing to restore that mode also makes the
  // connection unusable.
  impl_->socket.non_blocking(false, error);
  return idle && !error;
}

void THttpConnection::Send(std::string_view bytes) {
  std::error_code error;
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), error);
  if (error) throw THttpError("cannot send the request: " + error.message());
}

THttpReplyReader& THttpConnection::Reader() {
  return impl_->reader;
}
