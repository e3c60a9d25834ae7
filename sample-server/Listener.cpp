#include "sample-server/Listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "sample-server/Connection.h"
#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"

namespace {

constexpr size_t kMaxConnections = 128;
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
      if (fd >= 0) {
        // The connection thread does blocking reads and writes on the socket.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        SetReceiveTimeout(fd, kIdleSeconds);
        std::unique_lock lock(mutex_);
        if (closing_ || open_.size() >= kMaxConnections) {
          lock.unlock();
          const std::string busy =
              FormatReply(TServerReply::Error(503, "too many connections"), false);
          ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
          ::close(fd);
        } else {
          open_.insert(fd);
          lock.unlock();
          std::thread([this, fd, client, local] { Serve(fd, client, local); }).detach();
        }
      }
    }
    Accept();
  });
}

void TListener::Serve(int fd, std::string client, std::string local) {
  try {
    ServeConnection(fd, client, local, server_);
  } catch (const std::exception& error) {
    LogLine(client + " connection ended by an error: " + error.what());
  }
  LingeringClose(fd);
  // The socket is closed under the lock, so CloseConnections never shuts
  // down a number that has been handed on to another file.
  std::lock_guard lock(mutex_);
  ::close(fd);
  open_.erase(fd);
  if (open_.empty()) allClosed_.notify_all();
}

void TListener::CloseConnections() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
  // A connection stuck in a system call is not waited for without end.
  if (!allClosed_.wait_for(lock, std::chrono::seconds(5), [this] { return open_.empty(); })) {
    LogLine("some connections did not close in time");
  }
}
