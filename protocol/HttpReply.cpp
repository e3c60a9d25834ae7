#include "protocol/HttpReply.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "common/AsciiText.h"
#include "protocol/HttpError.h"

namespace {

// Room for the longest allowed line with its CR LF, and for large reads.
constexpr std::size_t kBufferSize = 64 * 1024;
// Below this much free room the buffered bytes move to its front.
constexpr std::size_t kMinFreeRoom = 4096;
// Body bytes are read straight into the body in steps of this size.
constexpr std::size_t kBodyStep = 64 * 1024;

// The number right after the first blank of the status line.
[[nodiscard]] std::optional<int> StatusCode(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  int code = 0;
  std::size_t digits = 0;
  for (std::size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (++digits > 9) return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return code;
}

// A Content-Length value; -1 when it is not a plain decimal number.
[[nodiscard]] int64_t ContentLength(std::string_view value) {
  value = TrimBlanks(value);
  if (value.empty() || value.size() > 18) return -1;
  int64_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

[[nodiscard]] int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The chunk size: the size line up to its first blank, in hexadecimal.
// Nothing when that is not a hexadecimal number; a size too large to count
// is taken as the largest there is (and so refused as too large a body).
[[nodiscard]] std::optional<uint64_t> ChunkSize(std::string_view line) {
  const std::string_view text = line.substr(0, line.find(' '));
  if (text.empty()) return std::nullopt;
  uint64_t size = 0;
  for (char c : text) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    if (size > (std::numeric_limits<uint64_t>::max() >> 4)) {
      size = std::numeric_limits<uint64_t>::max();
    } else {
      size = size << 4 | static_cast<uint64_t>(digit);
    }
  }
  return size;
}

[[nodiscard]] bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (EqualNoCase(TrimBlanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool THttpHeader::Is(std::string_view otherName) const {
  return EqualNoCase(name, otherName);
}

bool THttpReply::Succeeded() const {
  if (status < 200 || status > 299) return false;
  // A non-empty Location would be a redirect, which is never followed.
  return std::none_of(headers.begin(), headers.end(),
                      [](const THttpHeader& h) { return h.Is("Location") && !h.value.empty(); });
}

const std::string* THttpReply::Header(std::string_view name) const {
  for (const THttpHeader& header : headers) {
    if (header.Is(name)) return &header.value;
  }
  return nullptr;
}

THttpReplyReader::THttpReplyReader(TByteSource& source)
    : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

THttpReplyReader::~THttpReplyReader() = default;

void THttpReplyReader::Reset() {
  begin_ = end_ = 0;
}

std::size_t THttpReplyReader::Fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (kBufferSize - end_ < kMinFreeRoom) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t count = source_.ReadSome(buffer_.get() + end_, kBufferSize - end_);
  end_ += count;
  received_ += count;
  return count;
}

THttpReplyReader::TLine THttpReplyReader::ReadLine(std::string& line) {
  std::size_t scanned = 0;  // bytes after begin_ known to hold no LF
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(start + scanned, '\n', end_ - begin_ - scanned));
    if (lf != nullptr) {
      begin_ = static_cast<std::size_t>(lf - buffer_.get()) + 1;
      lineBytes_ = static_cast<std::size_t>(lf - start) + 1;
      const char* stop = (lf > start && lf[-1] == '\r') ? lf - 1 : lf;
      if (static_cast<std::size_t>(stop - start) > kMaxLineLength) {
        throw THttpError("reply line too long");
      }
      line.assign(start, stop);
      return TLine::Complete;
    }
    scanned = end_ - begin_;
    // One byte more than the limit may still be the CR before the LF.
    if (scanned > kMaxLineLength + 1) throw THttpError("reply line too long");
    if (Fill() == 0) {
      if (begin_ == end_) return TLine::None;
      start = buffer_.get() + begin_;
      std::size_t length = end_ - begin_;
      lineBytes_ = length;
      if (start[length - 1] == '\r') --length;
      if (length > kMaxLineLength) throw THttpError("reply line too long");
      line.assign(start, length);
      begin_ = end_;
      return TLine::Partial;
    }
  }
}

void THttpReplyReader::ReadHead(THttpReply& reply) {
  std::string line;
  // Bytes of the status and header lines so far, interim replies included.
  std::size_t headBytes = 0;
  const auto count = [&] {
    headBytes += lineBytes_;
    if (headBytes > kMaxHeadBytes) throw THttpError("reply head over 64 KiB");
  };
  for (;;) {
    const TLine status = ReadLine(line);
    if (status == TLine::None) throw THttpError("connection closed before a reply");
    if (status == TLine::Partial) throw THttpError("reply ended in its status line");
    count();
    const auto code = StatusCode(line);
    if (!code) throw THttpError("status line without a status code");
    reply.status = *code;
    reply.headers.clear();

    for (;;) {
      if (ReadLine(line) != TLine::Complete) throw THttpError("reply ended in its headers");
      if (line.empty()) break;
      count();
      if (line[0] == ' ' || line[0] == '\t') {
        // Continues the previous header; with none before it there is nothing to continue.
        const std::string_view more = TrimBlanks(line);
        if (reply.headers.empty() || more.empty()) continue;
        std::string& value = reply.headers.back().value;
        if (!value.empty()) value += ' ';
        value += more;
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string_view text = line;
      reply.headers.push_back({std::string(TrimBlanks(text.substr(0, colon))),
                               std::string(TrimBlanks(text.substr(colon + 1)))});
    }
    if (reply.status != 100) return;
  }
}

bool THttpReplyReader::ReadExactly(uint64_t count, std::string& body) {
  const std::size_t buffered = end_ - begin_;
  const std::size_t take = count < buffered ? static_cast<std::size_t>(count) : buffered;
  body.append(buffer_.get() + begin_, take);
  begin_ += take;
  count -= take;
  while (count > 0) {
    const std::size_t step = count < kBodyStep ? static_cast<std::size_t>(count) : kBodyStep;
    const std::size_t got = AppendFromSource(body, step);
    if (got == 0) return false;
    count -= got;
  }
  return true;
}

std::size_t THttpReplyReader::AppendFromSource(std::string& body, std::size_t step) {
  const std::size_t old = body.size();
  body.resize(old + step);
  const std::size_t got = source_.ReadSome(body.data() + old, step);
  body.resize(old + got);
  received_ += got;
  return got;
}

void THttpReplyReader::ReadToEnd(std::string& body) {
  body.append(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_ = 0;
  // One byte past the limit is enough to know the body is too large.
  while (body.size() <= kMaxBodyBytes &&
         AppendFromSource(body, std::min(kBodyStep, kMaxBodyBytes + 1 - body.size())) > 0) {
  }
  if (body.size() > kMaxBodyBytes) throw THttpError("reply body over 16 MiB");
}

void THttpReplyReader::ReadChunked(std::string& body, bool& ended) {
  std::string line;
  for (;;) {
    if (ReadLine(line) != TLine::Complete) {
      ended = true;
      return;
    }
    const auto size = ChunkSize(line);
    if (!size || *size == 0) {
      // The last chunk; one more line, the empty one, ends the message.
      if (ReadLine(line) != TLine::Complete) ended = true;
      return;
    }
    // Refused before reading it: the announced size alone is too much.
    if (*size > kMaxBodyBytes - body.size()) throw THttpError("reply body over 16 MiB");
    // The CR LF after the data is read as a line of its own and dropped.
    if (!ReadExactly(*size, body) || ReadLine(line) != TLine::Complete) {
      ended = true;
      return;
    }
  }
}

void THttpReplyReader::ReadBody(THttpReply& reply) {
  if (reply.status == 204) return;
  bool ended = false;
  const std::string* lengthHeader = reply.Header("Content-Length");
  const int64_t length = lengthHeader ? ContentLength(*lengthHeader) : -1;
  const std::string* coding = reply.Header("Transfer-Encoding");
  if (length > 0) {
    // Refused before reading it: the announced length alone is too much.
    if (static_cast<uint64_t>(length) > kMaxBodyBytes) throw THttpError("reply body over 16 MiB");
    // A body cut short by the server is taken as it came.
    ended = !ReadExactly(static_cast<uint64_t>(length), reply.body);
  } else if (coding && coding->find("chunked") != std::string::npos) {
    ReadChunked(reply.body, ended);
  } else if (!lengthHeader) {
    ReadToEnd(reply.body);
    ended = true;
  }
  if (ended) reply.closeConnection = true;
}

THttpReply THttpReplyReader::Read() {
  THttpReply reply;
  ReadHead(reply);
  for (const THttpHeader& header : reply.headers) {
    if (header.Is("Connection") && HasToken(header.value, "close")) {
      reply.closeConnection = true;
    }
  }
  if (reply.Succeeded()) {
    ReadBody(reply);
  } else {
    // The body of a failed reply is left unread, so the stream is done with.
    reply.closeConnection = true;
  }
  return reply;
}
