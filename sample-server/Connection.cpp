#include "sample-server/Connection.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/AsciiText.h"
#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"
#include "sample-server/SampleServer.h"

namespace {

constexpr size_t kMaxHead = 16384;
constexpr size_t kMaxBody = 65536;
constexpr std::chrono::seconds kIdle{300};  // between requests on a connection

// What the request loop of one connection knows.
struct TConnectionState {
  const std::string& client;
  const TLimits& limits;
  bool first = true;  // no request has been read yet
};

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetTimeout(int fd, int option, std::chrono::milliseconds time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time).count();
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(micros / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

// Reads more bytes into `buffer`; false when the connection has closed,
// failed or stayed idle past its receive time-out.
bool ReceiveMore(int fd, std::string& buffer) {
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// Where the head in `buffer` ends: the length of the head (up to its last
// line end) and of what is consumed with the empty line; npos when the
// empty line has not arrived.
struct THeadEnd {
  size_t head = std::string::npos;
  size_t consumed = 0;
};

THeadEnd FindHeadEnd(const std::string& buffer) {
  const size_t crlf = buffer.find("\n\r\n");
  const size_t lf = buffer.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return {};
  if (lf < crlf) return {lf + 1, lf + 2};
  return {crlf + 1, crlf + 3};
}

void LogRequest(const std::string& client, std::string_view requestLine, int status,
                std::string_view what) {
  LogLine(client + " \"" + LogSafe(requestLine) + "\" " + std::to_string(status) + " " +
          std::string(what));
}

// What a reply's log line tells of it: the explanation of a refusal, the
// size of anything else.
std::string Summary(const TServerReply& reply) {
  if (reply.status < 400) return std::to_string(reply.body.size()) + " bytes";
  std::string_view text = reply.body;
  if (text.ends_with('\n')) text.remove_suffix(1);
  return LogSafe(text);
}

// Whether the client takes the bytes of a stream sent to it. What counts is
// what its end has acknowledged, not what this end's send buffer takes: the
// kernel grows that buffer to megabytes for a fast reader, and a live stream
// would take a minute or more to fill it once the reader stops.
class TTakenWatch {
 public:
  TTakenWatch(int fd, std::chrono::milliseconds limit) : fd_(fd), limit_(limit) {}

  // How often to look again while waiting: a quarter of the limit, from
  // 10 ms to a second.
  [[nodiscard]] int CheckMs() const {
    return static_cast<int>(std::clamp<int64_t>(limit_.count() / 4, 10, 1000));
  }
  void Handed(size_t bytes) { handed_ += bytes; }
  // Whether the client has taken none of the bytes waiting for it for the
  // limit; once it has, it stays so.
  bool Stalled() {
    if (stalled_) return true;
    const auto now = std::chrono::steady_clock::now();
    int waiting = 0;  // sent or not, not acknowledged yet
    // Without the count, what the kernel takes counts as taken.
    const uint64_t taken =
        ::ioctl(fd_, SIOCOUTQ, &waiting) == 0 && waiting >= 0
            ? handed_ - std::min<uint64_t>(handed_, static_cast<uint64_t>(waiting))
            : handed_;
    if (taken != taken_ || taken == handed_) {
      taken_ = taken;
      lastTaken_ = now;
    }
    stalled_ = now - lastTaken_ >= limit_;
    return stalled_;
  }

 private:
  const int fd_;
  const std::chrono::milliseconds limit_;
  uint64_t handed_ = 0;  // bytes the kernel has taken to send
  uint64_t taken_ = 0;   // of them, the ones the client has acknowledged
  std::chrono::steady_clock::time_point lastTaken_ = std::chrono::steady_clock::now();
  bool stalled_ = false;
};

// Sends `bytes` whole while the client takes what is sent; false when the
// connection fails or the client has stalled.
bool SendWatched(int fd, std::string_view bytes, TTakenWatch& watch) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      watch.Handed(static_cast<size_t>(n));
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd ready{fd, POLLOUT, 0};
    ::poll(&ready, 1, watch.CheckMs());
    if (watch.Stalled()) return false;
  }
  return true;
}

// Copies the child's output to the connection until either ends or the
// client stops taking it for the send time-out (then true); the caller ends
// the child.
bool PumpStream(int fd, TChildProcess& process, std::chrono::milliseconds limit) {
  TTakenWatch watch(fd, limit);
  std::string chunk;
  for (;;) {
    const ssize_t n = process.ReadOutput(chunk, watch.CheckMs());
    if (n == 0) return false;
    if (n > 0 && !SendWatched(fd, chunk, watch)) return watch.Stalled();
    chunk.clear();
    if (watch.Stalled()) return true;
  }
}

// Lets a stream's reader go that has stopped taking it: the bytes waiting
// for it are dropped, the connection reset at its close.
void LetStalledReaderGo(int fd, const std::string& client, std::chrono::milliseconds limit) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", limit.count() / 1000.0);
  LogLine(client + " stream let go: nothing taken for " + seconds + " s");
}

// Refuses a request with `status` and closes the connection: false.
bool Refuse(int fd, const std::string& client, std::string_view requestLine, int status,
            const std::string& text) {
  LogRequest(client, requestLine, status, text);
  SendAll(fd, FormatReply(TServerReply::Error(status, text), false));
  return false;
}

// The first line of `text`, without its line end.
std::string_view FirstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// Reads up to the end of the next request head (blank lines before it are
// skipped) and gives the head, or nothing when the connection ended or the
// head was refused (that refusal is answered here). A head must come whole
// within the head time-out of its first byte, or of the connection's start
// for the first; between requests a connection may stay idle longer.
std::optional<std::string> ReadHead(int fd, const TConnectionState& state, std::string& buffer) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (state.first) deadline = std::chrono::steady_clock::now() + state.limits.headTimeout;
  for (;;) {
    const size_t blank = buffer.find_first_not_of("\r\n");
    if (!buffer.empty() && !deadline) {
      deadline = std::chrono::steady_clock::now() + state.limits.headTimeout;
    }
    buffer.erase(0, blank == std::string::npos ? buffer.size() : blank);
    const THeadEnd end = FindHeadEnd(buffer);
    // An incomplete head counts as long as what has come of it.
    const bool complete = end.head != std::string::npos;
    if ((complete ? end.head : buffer.size()) > kMaxHead) {
      Refuse(fd, state.client, FirstLine(buffer), 431, "request header too large");
      return std::nullopt;
    }
    if (complete) {
      std::string head = buffer.substr(0, end.head);
      buffer.erase(0, end.consumed);
      return head;
    }
    const auto left = deadline ? *deadline - std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::duration(kIdle);
    if (left <= std::chrono::steady_clock::duration::zero()) {
      Refuse(fd, state.client, FirstLine(buffer), 408, "request head too slow");
      return std::nullopt;
    }
    SetTimeout(fd, SO_RCVTIMEO,
               std::chrono::ceil<std::chrono::milliseconds>(
                   std::min<std::chrono::steady_clock::duration>(left, kIdle)));
    if (!ReceiveMore(fd, buffer) && (!deadline || std::chrono::steady_clock::now() < *deadline)) {
      return std::nullopt;
    }
  }
}

// The length of a request's body by its Content-Length headers (0 without
// one), or the status that refuses it: 400 unless they give one decimal
// number, the same in each, 413 when it is more than the server reads away.
struct TBodyLength {
  size_t size = 0;
  int refusal = 0;
};

TBodyLength BodyLength(const THttpRequest& request) {
  std::optional<std::string_view> value;
  for (const auto& [name, text] : request.headers) {
    if (!EqualNoCase(name, "Content-Length")) continue;
    if (value && *value != text) return {0, 400};
    value = text;
  }
  if (!value) return {};
  if (value->empty() || value->find_first_not_of("0123456789") != std::string_view::npos) {
    return {0, 400};
  }
  size_t size = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), size);
  if (error != std::errc() || size > kMaxBody) return {0, 413};
  return {size, 0};
}

// Reads away the request's body (the server takes none, but a small one is
// allowed); false when the request was refused or the connection ended.
bool SkipBody(int fd, const std::string& client, std::string_view requestLine,
              const THttpRequest& request, std::string& buffer) {
  if (request.Header("Transfer-Encoding")) {
    return Refuse(fd, client, requestLine, 400, "request bodies are not taken");
  }
  const TBodyLength length = BodyLength(request);
  if (length.refusal == 400) return Refuse(fd, client, requestLine, 400, "unclear body length");
  if (length.refusal != 0) return Refuse(fd, client, requestLine, 413, "request body refused");
  while (buffer.size() < length.size) {
    if (!ReceiveMore(fd, buffer)) return false;
  }
  buffer.erase(0, length.size);
  return true;
}

// Answers one request; false when the connection is to be closed after it.
bool Answer(int fd, const std::string& client, const std::string& local,
            std::string_view requestLine, const THttpRequest& request, TSampleServer& server) {
  TOutcome outcome = server.Handle(request, client, local);
  if (outcome.stream) {
    LogRequest(client, requestLine, 200,
               "stream from ffmpeg pid " + std::to_string(outcome.stream->Pid()));
    const std::chrono::milliseconds limit = server.Limits().sendTimeout;
    if (SendAll(fd, FormatStreamHead("video/mp2t")) && PumpStream(fd, *outcome.stream, limit)) {
      LetStalledReaderGo(fd, client, limit);
    }
    outcome.stream->Kill();
    if (outcome.source) outcome.source->Finished(*outcome.stream);
    return false;
  }
  const bool keepAlive = request.KeepAlive() && !outcome.reply.close;
  LogRequest(client, requestLine, outcome.reply.status, Summary(outcome.reply));
  return SendAll(fd, FormatReply(outcome.reply, keepAlive, request.minorVersion)) && keepAlive;
}

}  // namespace

void ServeConnection(int fd, const std::string& client, const std::string& local,
                     TSampleServer& server) {
  SetTimeout(fd, SO_SNDTIMEO, server.Limits().sendTimeout);
  TConnectionState state{client, server.Limits()};
  std::string buffer;
  for (;; state.first = false) {
    const std::optional<std::string> head = ReadHead(fd, state, buffer);
    if (!head) return;
    const std::string_view requestLine = FirstLine(*head);
    const std::optional<THttpRequest> request = ParseRequestHead(*head);
    if (!request) {
      Refuse(fd, client, requestLine, 400, "malformed request");
      return;
    }
    if (!SkipBody(fd, client, requestLine, *request, buffer)) return;
    if (!Answer(fd, client, local, requestLine, *request, server)) return;
  }
}
