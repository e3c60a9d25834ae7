#pragma once

#include <asio.hpp>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
  // Shuts every open connection down and joins every connection thread.
  void CloseConnections();

 private:
  // One accepted connection and the thread that serves it. The socket is
  // closed and `done` set under the listener's mutex as the thread's last
  // step, so a socket number is never shut down after it has been reused.
  struct TConnection {
    int fd = -1;
    bool done = false;
    std::thread thread;
  };

  void Accept();
  void Admit(int fd, const std::string& client, const std::string& local);
  // Why a new connection from `client` is refused, or empty; mutex_ held.
  [[nodiscard]] std::string Refusal(const std::string& client) const;
  void Serve(TConnection& connection, const std::string& client, const std::string& local);
  void JoinFinished();  // with mutex_ held

  asio::ip::tcp::acceptor acceptor_;
  TSampleServer& server_;
  std::mutex mutex_;                          // guards connections_, open_ and closing_
  std::list<TConnection> connections_;        // stable addresses: each thread holds its own
  size_t open_ = 0;                           // connections not done yet
  std::map<std::string, size_t> perAddress_;  // connections not done, by client address
  bool closing_ = false;
};
