#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THttpReplyReader;

// One client's TCP connection to the server, with the reader that takes the
// replies from it. Blocking calls only, and no time-outs of its own: a
// connection attempt lasts as long as the system lets it, a reply is waited
// for without limit.
class THttpConnection {
 public:
  THttpConnection();
  ~THttpConnection();  // closes the connection
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;

  // Resolves `host` to IPv4 addresses and connects to the first that answers;
  // an open connection is closed first. Throws THttpError.
  void Open(const std::string& host, uint16_t port);
  void Close();
  [[nodiscard]] bool IsOpen() const;
  [[nodiscard]] bool IsOpenTo(std::string_view host, uint16_t port) const;

  // Whether the open connection can carry another request: the server has
  // neither closed it nor sent anything unasked. Looks without waiting.
  [[nodiscard]] bool IsReusable();

  // Writes all of `bytes`. Throws THttpError.
  void Send(std::string_view bytes);
  [[nodiscard]] THttpReplyReader& Reader();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
