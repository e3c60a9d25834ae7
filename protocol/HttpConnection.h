#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class THttpReplyReader;

// One client's TCP connection to the server, with the reader that takes the
// replies from it. Its calls block until done, with no time-outs of their
// own unless given one for connecting: a connection attempt lasts as long as
// the system lets it, a reply is waited for without limit. They wait in slices of a second, though,
// and ask the give-up check between slices: when it says so, the call ends there.
class THttpConnection {
 public:
  // True when the waiting call should end. Asked on the waiting thread.
  using TGiveUpCheck = std::function<bool()>;
  // How long one slice of waiting lasts.
  static constexpr int kWaitSliceMs = 1000;

  THttpConnection();
  ~THttpConnection();  // closes the connection
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;

  // Consulted before every wait and after every slice of it; none: never.
  void SetGiveUpCheck(TGiveUpCheck check);

  // How long a connection attempt may wait for an answer; zero, the
  // default: as long as the system lets it.
  void SetConnectTimeout(std::chrono::milliseconds timeout);

  // Resolves `host` to IPv4 addresses and connects to the first that answers;
  // an open connection is closed first. The name's lookup (LookUpIPv4) is
  // part of the attempt: it shares the connect time, and the give-up check
  // ends the wait for it as for the connection. Throws THttpError, also
  // when the give-up check ends the attempt. A refused connection, an
  // unreachable host and an attempt nothing answered in time throw it as
  // THttpError::TKind::Unreachable; a name that cannot be resolved, or not
  // within the connect time, does not.
  void Open(const std::string& host, uint16_t port);
  void Close();
  [[nodiscard]] bool IsOpen() const;
  [[nodiscard]] bool IsOpenTo(std::string_view host, uint16_t port) const;

  // Whether the open connection can carry another request: the server has
  // neither closed it nor sent anything unasked. Looks without waiting.
  [[nodiscard]] bool IsReusable();

  // Writes all of `bytes`. Throws THttpError.
  void Send(std::string_view bytes);
  // Reads from the connection; its reads throw THttpError when given up.
  [[nodiscard]] THttpReplyReader& Reader();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
