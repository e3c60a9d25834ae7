#include "sample-server/Listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "sample-server/Connection.h"
#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"
#include "sample-server/SampleServer.h"

namespace {

constexpr int kIdleSeconds = 300;

void SetReceiveTimeout(int fd, int seconds, int micros = 0) {
  timeval timeout{};
  timeout.tv_sec = seconds;
  timeout.tv_usec = micros;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// Closes after the last reply has had its chance to arrive: the sending side
// is shut first and what the client still sends is read away, so that unread
// bytes do not make the kernel reset the connection over that reply.
void LingeringClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  SetReceiveTimeout(fd, 0, 500000);
  char chunk[4096];
  for (int i = 0; i < 16 && ::recv(fd, chunk, sizeof chunk, 0) > 0; ++i) {
  }
}

}  // namespace

std::string HostPort(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

TListener::TListener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
                     TSampleServer& server)
    : acceptor_(io), server_(server) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
}

TListener::~TListener() {
  CloseConnections();
}

asio::ip::tcp::endpoint TListener::LocalEndpoint() const {
  return acceptor_.local_endpoint();
}

void TListener::Start() {
  Accept();
}

void TListener::StopAccepting() {
  std::error_code ignored;
  acceptor_.close(ignored);
}

void TListener::Accept() {
  acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      std::error_code ignored;
      const std::string client = socket.remote_endpoint(ignored).address().to_string();
      const std::string local = HostPort(socket.local_endpoint(ignored));
      const int fd = socket.release(ignored);
      if (fd >= 0) Admit(fd, client, local);
    }
    Accept();
  });
}

// An address may hold a quarter of the connections; once three quarters are
// taken, the rest is kept for addresses that hold fewer than this many (a
// client and its player).
constexpr size_t kFewConnections = 4;

std::string TListener::Refusal(const std::string& client) const {
  const size_t total = server_.Limits().connections;
  const auto found = perAddress_.find(client);
  const size_t held = found == perAddress_.end() ? 0 : found->second;
  if (closing_) return "the server is stopping";
  if (open_ >= total) return "too many connections";
  if (held >= std::max<size_t>(1, total / 4)) return "too many connections from this address";
  if (open_ >= total - total / 4 && held >= kFewConnections) {
    return "the last connections are kept for other addresses";
  }
  return {};
}

void TListener::Admit(int fd, const std::string& client, const std::string& local) {
  // The connection thread does blocking reads and writes on the socket.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  SetReceiveTimeout(fd, kIdleSeconds);
  std::unique_lock lock(mutex_);
  JoinFinished();
  if (const std::string refusal = Refusal(client); !refusal.empty()) {
    lock.unlock();
    LogLine(LogSafe(client) + " refused: " + refusal);
    const std::string busy = FormatReply(TServerReply::Error(503, refusal), false);
    ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
    return;
  }
  TConnection& connection = connections_.emplace_back();
  connection.fd = fd;
  try {
    connection.thread =
        std::thread([this, &connection, client, local] { Serve(connection, client, local); });
  } catch (const std::system_error& error) {
    connections_.pop_back();
    ::close(fd);
    LogLine(LogSafe(client) + " refused: no thread for the connection: " + error.what());
    return;
  }
  ++open_;
  ++perAddress_[client];
}

void TListener::Serve(TConnection& connection, const std::string& client,
                      const std::string& local) {
  try {
    ServeConnection(connection.fd, client, local, server_);
  } catch (const std::exception& error) {
    LogLine(client + " connection ended by an error: " + error.what());
  }
  LingeringClose(connection.fd);
  std::lock_guard lock(mutex_);
  ::close(connection.fd);
  connection.done = true;
  --open_;
  if (--perAddress_[client] == 0) perAddress_.erase(client);
}

void TListener::JoinFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // Done is the thread's last step: the join only waits for it to return.
    it->thread.join();
    it = connections_.erase(it);
  }
}

void TListener::CloseConnections() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const TConnection& connection : connections_) {
      if (!connection.done) ::shutdown(connection.fd, SHUT_RDWR);
    }
  }
  // No connection is added once closing_ is set, so the list holds still;
  // the threads take the mutex to finish, so it is not held while joining.
  for (TConnection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  std::lock_guard lock(mutex_);
  connections_.clear();
}
