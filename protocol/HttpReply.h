#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ByteSource.h"

struct THttpHeader {
  std::string name;
  std::string value;  // blanks around it removed, continuation lines joined

  // Header names are compared without regard to case.
  [[nodiscard]] bool Is(std::string_view otherName) const;
};

// One final reply (interim 100 replies are skipped by the reader).
struct THttpReply {
  int status = 0;
  std::vector<THttpHeader> headers;  // in the order they came
  std::string body;                  // read only for a successful reply
  // The connection cannot carry another request: the server said "close",
  // the body ran to the end of the stream, or the stream ended early.
  bool closeConnection = false;

  // A status from 200 to 299 and no non-empty "Location".
  [[nodiscard]] bool Succeeded() const;
  // The first header of that name (compared without regard to case).
  [[nodiscard]] const std::string* Header(std::string_view name) const;
};

// Reads replies from a byte source, one after another on the same stream.
// It keeps the bytes it has read past the end of a reply for the next one.
class THttpReplyReader {
 public:
  static constexpr std::size_t kMaxLineLength = 16384;
  // The most a reply may hold. Real replies are far below: a list of twenty
  // thousand rows is about 1 MiB. Interim replies count towards the head.
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;  // status and header lines
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

  explicit THttpReplyReader(TByteSource& source);
  ~THttpReplyReader();
  THttpReplyReader(const THttpReplyReader&) = delete;
  THttpReplyReader& operator=(const THttpReplyReader&) = delete;

  // Reads the next final reply: its status line and headers, and its body when
  // it succeeded. Throws THttpError for a stream that ends before the headers
  // are complete, a status line without a number, an over-long line, a head
  // over kMaxHeadBytes (its lines with their line ends, the empty line that
  // ends it not counted) or a body over kMaxBodyBytes.
  [[nodiscard]] THttpReply Read();

  // Forgets buffered bytes (the stream was replaced by a new one).
  void Reset();
  // Bytes read from the stream but not yet taken by a reply.
  [[nodiscard]] bool HasBufferedBytes() const { return begin_ < end_; }
  // Every byte taken from the source so far.
  [[nodiscard]] uint64_t BytesReceived() const { return received_; }

 private:
  enum class TLine { Complete, Partial, None };

  // `lineBytes_` tells what the line took from the stream, its line end included.
  [[nodiscard]] TLine ReadLine(std::string& line);
  [[nodiscard]] std::size_t Fill();
  void ReadHead(THttpReply& reply);
  void ReadBody(THttpReply& reply);
  // Reads up to `step` bytes from the source straight onto `body`; 0 at its end.
  [[nodiscard]] std::size_t AppendFromSource(std::string& body, std::size_t step);
  // False when the stream ends first; the body is then kept as it came.
  [[nodiscard]] bool ReadExactly(uint64_t count, std::string& body);
  void ReadToEnd(std::string& body);
  void ReadChunked(std::string& body, bool& ended);

  TByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  uint64_t received_ = 0;
  std::size_t lineBytes_ = 0;
};
