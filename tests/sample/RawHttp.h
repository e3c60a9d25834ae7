#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One reply as it came over the wire.
struct TRawReply {
  int status = 0;
  std::string head;  // status line and header lines, CR LF included
  std::string body;
  // The value of header `name` (compared without case), empty when absent.
  [[nodiscard]] std::string Header(std::string_view name) const;
};

// A plain TCP connection to 127.0.0.1 for exact request bytes. Every wait
// gives up after ten seconds, so that a fault fails a test instead of
// hanging it.
class TRawConnection {
 public:
  explicit TRawConnection(uint16_t port);
  ~TRawConnection();
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  void Send(std::string_view bytes);
  // Reads a reply's head only (for a stream whose body runs on).
  TRawReply ReadHead();
  // Reads one reply delimited by Content-Length (or by the close when it
  // has none). Throws std::runtime_error when the connection ends first.
  TRawReply ReadReply();
  // Reads until at least `count` bytes beyond what has been taken.
  std::string ReadBytes(size_t count);
  // Whether the server closes the connection within ten seconds (bytes
  // still arriving before the close are dropped).
  bool WaitForClose();

 private:
  bool Fill();  // reads more into pending_; false at the end
  int fd_ = -1;
  std::string pending_;
};

// Sends `request` on a fresh connection and reads one reply.
[[nodiscard]] TRawReply RawExchange(uint16_t port, std::string_view request);
