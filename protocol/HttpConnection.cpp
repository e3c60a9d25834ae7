#include "protocol/HttpConnection.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <optional>
#include <vector>

#include "common/NameLookup.h"
#include "protocol/ByteSource.h"
#include "protocol/HttpError.h"
#include "protocol/HttpReply.h"

// Every wait is an asynchronous operation that this thread drives itself:
// the context runs for one slice at a time until the operation has finished,
// and between slices the give-up check decides whether to go on. Given up,
// the socket is closed, which ends the operation at once.

struct THttpConnection::Impl {
  // The reader's bytes: reads of the socket, each a wait of its own.
  class TSocketSource final : public TByteSource {
   public:
    explicit TSocketSource(Impl& connection) : connection_(connection) {}
    std::size_t ReadSome(char* data, std::size_t size) override;

   private:
    Impl& connection_;
  };

  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  TSocketSource source{*this};
  THttpReplyReader reader{source};
  std::string host;
  uint16_t port = 0;
  TGiveUpCheck giveUp;
  std::chrono::milliseconds connectTimeout{0};

  using TDeadline = std::optional<std::chrono::steady_clock::time_point>;
  [[nodiscard]] bool GivingUp() const { return giveUp && giveUp(); }
  // Drives the operation just started until `done`; throws THttpError (and
  // closes the socket) when the give-up check ends the wait first. False
  // when `deadline` passed first: the operation has then ended, the socket
  // closed.
  bool RunUntil(const bool& done, TDeadline deadline = {});
  // Ends the operation under way by closing the socket; its handler runs here.
  void EndOperation();
  void CloseSocket();
};

std::size_t THttpConnection::Impl::TSocketSource::ReadSome(char* data, std::size_t size) {
  std::error_code error;
  std::size_t count = 0;
  bool done = false;
  connection_.socket.async_read_some(asio::buffer(data, size),
                                     [&](std::error_code e, std::size_t n) {
                                       error = e;
                                       count = n;
                                       done = true;
                                     });
  connection_.RunUntil(done);
  if (error == asio::error::eof) return 0;
  if (error) throw THttpError("connection broken: " + error.message());
  return count;
}

bool THttpConnection::Impl::RunUntil(const bool& done, TDeadline deadline) {
  using std::chrono::steady_clock;
  // A result that is there already comes without a wait.
  io.restart();
  io.poll();
  while (!done) {
    if (GivingUp()) {
      EndOperation();
      throw THttpError("request given up");
    }
    auto slice =
        std::chrono::duration_cast<steady_clock::duration>(std::chrono::milliseconds(kWaitSliceMs));
    if (deadline) {
      const auto left = *deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) {
        EndOperation();
        return false;
      }
      slice = std::min(slice, left);
    }
    io.restart();
    io.run_for(slice);
  }
  return true;
}

void THttpConnection::Impl::EndOperation() {
  CloseSocket();
  // The closed socket ends the operation; its handler still runs here,
  // before the variables it writes go out of scope.
  io.restart();
  io.run();
}

namespace {

// The failures of a connection attempt that a server asleep (or not yet
// started) gives.
bool IsUnreachable(const std::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::host_unreachable ||
         error == asio::error::timed_out;
}

}  // namespace

void THttpConnection::Impl::CloseSocket() {
  std::error_code ignored;
  if (socket.is_open()) {
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
}

THttpConnection::THttpConnection() : impl_(std::make_unique<Impl>()) {}

THttpConnection::~THttpConnection() {
  Close();
}

void THttpConnection::SetGiveUpCheck(TGiveUpCheck check) {
  impl_->giveUp = std::move(check);
}

void THttpConnection::SetConnectTimeout(std::chrono::milliseconds timeout) {
  impl_->connectTimeout = timeout;
}

void THttpConnection::Open(const std::string& host, uint16_t port) {
  Close();
  // The name's lookup is part of the attempt: it has the same time, and the
  // give-up check ends the wait for it too.
  Impl::TDeadline deadline;
  if (impl_->connectTimeout.count() > 0) {
    deadline = std::chrono::steady_clock::now() + impl_->connectTimeout;
  }
  const TLookupResult found = LookUpIPv4(host, {deadline, impl_->giveUp});
  switch (found.end) {
    case TLookupResult::TEnd::Found:
      break;
    case TLookupResult::TEnd::GivenUp:
      throw THttpError("request given up");
    case TLookupResult::TEnd::TimedOut:
      throw THttpError("the name " + host + " was not looked up within " +
                       std::to_string(impl_->connectTimeout.count()) + " ms");
    case TLookupResult::TEnd::NotFound:
      throw THttpError(found.error);
  }
  std::vector<asio::ip::tcp::endpoint> endpoints;
  for (const uint32_t address : found.addresses) {
    endpoints.emplace_back(asio::ip::address_v4(address), port);
  }
  std::error_code error;
  bool done = false;
  asio::async_connect(impl_->socket, endpoints,
                      [&](std::error_code e, const asio::ip::tcp::endpoint&) {
                        error = e;
                        done = true;
                      });
  bool answered = false;
  try {
    answered = impl_->RunUntil(done, deadline);
  } catch (...) {
    Close();
    throw;
  }
  if (!answered) {
    Close();
    throw THttpError("nothing answered the connection to " + host + " within " +
                         std::to_string(impl_->connectTimeout.count()) + " ms",
                     THttpError::TKind::Unreachable);
  }
  if (error) {
    Close();
    throw THttpError(
        "cannot connect to " + host + ": " + error.message(),
        IsUnreachable(error) ? THttpError::TKind::Unreachable : THttpError::TKind::Failed);
  }
  // Each request goes out in one write, so waiting to fill a segment only
  // delays it.
  impl_->socket.set_option(asio::ip::tcp::no_delay(true), error);
  impl_->host = host;
  impl_->port = port;
}

void THttpConnection::Close() {
  impl_->CloseSocket();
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
  if (!IsOpen() || impl_->reader.HasBufferedBytes()) return false;
  // A read that must not wait: "would block" means the server has neither
  // closed the connection nor sent anything since the last reply.
  std::error_code error;
  impl_->socket.non_blocking(true, error);
  if (error) return false;
  char byte = 0;
  impl_->socket.read_some(asio::buffer(&byte, 1), error);
  const bool idle = error == asio::error::would_block;
  impl_->socket.non_blocking(false, error);
  return idle && !error;
}

void THttpConnection::Send(std::string_view bytes) {
  std::error_code error;
  bool done = false;
  asio::async_write(impl_->socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](std::error_code e, std::size_t) {
                      error = e;
                      done = true;
                    });
  impl_->RunUntil(done);
  if (error) throw THttpError("cannot send the request: " + error.message());
}

THttpReplyReader& THttpConnection::Reader() {
  return impl_->reader;
}
