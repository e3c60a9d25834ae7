#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "common/AsciiText.h"

std::string TRawReply::Header(std::string_view name) const {
  size_t start = head.find("\r\n");
  while (start != std::string::npos && start + 2 < head.size()) {
    const size_t end = head.find("\r\n", start + 2);
    const std::string_view line = std::string_view(head).substr(start + 2, end - start - 2);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualNoCase(line.substr(0, colon), name)) {
      return std::string(TrimBlanks(line.substr(colon + 1)));
    }
    start = end;
  }
  return {};
}

TRawConnection::TRawConnection(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to the sample server");
  }
}

TRawConnection::~TRawConnection() {
  ::close(fd_);
}

void TRawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool TRawConnection::Fill() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  pending_.append(chunk, static_cast<size_t>(n));
  return true;
}

TRawReply TRawConnection::ReadHead() {
  size_t end = std::string::npos;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) throw std::runtime_error("connection ended before a reply head: " + pending_);
  }
  TRawReply reply;
  reply.head = pending_.substr(0, end + 2);
  pending_.erase(0, end + 4);
  const size_t blank = reply.head.find(' ');
  reply.status = blank == std::string::npos ? 0 : std::atoi(reply.head.c_str() + blank + 1);
  return reply;
}

TRawReply TRawConnection::ReadReply() {
  TRawReply reply = ReadHead();
  const std::string length = reply.Header("Content-Length");
  if (length.empty()) {
    while (Fill()) {
    }
    reply.body = std::move(pending_);
    pending_.clear();
    return reply;
  }
  const size_t size = std::stoul(length);
  while (pending_.size() < size) {
    if (!Fill()) throw std::runtime_error("connection ended inside a reply body");
  }
  reply.body = pending_.substr(0, size);
  pending_.erase(0, size);
  return reply;
}

std::string TRawConnection::ReadBytes(size_t count) {
  while (pending_.size() < count) {
    if (!Fill()) break;
  }
  std::string bytes = std::move(pending_);
  pending_.clear();
  return bytes;
}

bool TRawConnection::WaitForClose() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
  }
  return false;
}

TRawReply RawExchange(uint16_t port, std::string_view request) {
  TRawConnection connection(port);
  connection.Send(request);
  return connection.ReadReply();
}
