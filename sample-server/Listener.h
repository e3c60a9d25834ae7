#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

class TSampleServer;

// "address:port" of `endpoint`, an IPv6 address in brackets.
[[nodiscard]] std::string HostPort(const asio::ip::tcp::endpoint& endpoint);

// Accepts connections and serves each on a thread of its own.
class TListener {
 public:
  // Binds and listens; throws std::system_error when it cannot.
  TListener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint, TSampleServer& server);
  ~TListener();  // closes the connections still open and waits for their threads
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  [[nodiscard]] asio::ip::tcp::endpoint LocalEndpoint() const;
  void Start();          // accepts on the io_context's thread
  void StopAccepting();  // call on the io_context's thread
  // Shuts every open connection down and waits until their threads have ended.
  void CloseConnections();

 private:
  void Accept();
  void Serve(int fd, std::string client, std::string local);

  asio::ip::tcp::acceptor acceptor_;
  TSampleServer& server_;
  std::mutex mutex_;
  std::condition_variable allClosed_;
  std::set<int> open_;  // sockets of the connection threads
  bool closing_ = false;
};
