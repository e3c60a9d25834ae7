#include "sample-server/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"
#include "sample-server/SampleServer.h"

namespace {

constexpr size_t kMaxHead = 16384;
constexpr size_t kMaxBody = 65536;

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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

// Copies the child's output to the connection until either ends; the caller
// ends the child.
void PumpStream(int fd, TChildProcess& process) {
  std::string chunk;
  while (process.ReadOutput(chunk, -1) > 0) {
    if (!SendAll(fd, chunk)) break;
    chunk.clear();
  }
}

// Reads up to the end of the next request head (blank lines before it are
// skipped) and gives the head, or nothing when the connection ended or the
// head was too large (that refusal is answered here).
std::optional<std::string> ReadHead(int fd, const std::string& client, std::string& buffer) {
  for (;;) {
    const size_t blank = buffer.find_first_not_of("\r\n");
    buffer.erase(0, blank == std::string::npos ? buffer.size() : blank);
    const THeadEnd end = FindHeadEnd(buffer);
    // An incomplete head counts as long as what has come of it.
    const bool complete = end.head != std::string::npos;
    if ((complete ? end.head : buffer.size()) > kMaxHead) {
      LogRequest(client, buffer.substr(0, buffer.find('\n')), 431, "header too large");
      SendAll(fd, FormatReply(TServerReply::Error(431, "request header too large"), false));
      return std::nullopt;
    }
    if (complete) {
      std::string head = buffer.substr(0, end.head);
      buffer.erase(0, end.consumed);
      return head;
    }
    if (!ReceiveMore(fd, buffer)) return std::nullopt;
  }
}

// Refuses a request with `status` and closes the connection: false.
bool Refuse(int fd, const std::string& client, std::string_view requestLine, int status,
            const std::string& text) {
  LogRequest(client, requestLine, status, text);
  SendAll(fd, FormatReply(TServerReply::Error(status, text), false));
  return false;
}

// Reads away the request's body (the server takes none, but a small one is
// allowed); false when the request was refused or the connection ended.
bool SkipBody(int fd, const std::string& client, std::string_view requestLine,
              const THttpRequest& request, std::string& buffer) {
  if (request.Header("Transfer-Encoding")) {
    return Refuse(fd, client, requestLine, 400, "request bodies are not taken");
  }
  const auto length = request.Header("Content-Length");
  if (!length) return true;
  const std::optional<int32_t> size = ParseDecimal(*length);
  if (!size || *size < 0 || static_cast<size_t>(*size) > kMaxBody) {
    return Refuse(fd, client, requestLine, 413, "request body refused");
  }
  while (buffer.size() < static_cast<size_t>(*size)) {
    if (!ReceiveMore(fd, buffer)) return false;
  }
  buffer.erase(0, static_cast<size_t>(*size));
  return true;
}

// Answers one request; false when the connection is to be closed after it.
bool Answer(int fd, const std::string& client, const std::string& local,
            std::string_view requestLine, const THttpRequest& request, TSampleServer& server) {
  TOutcome outcome = server.Handle(request, client, local);
  if (outcome.stream) {
    LogRequest(client, requestLine, 200,
               "stream from ffmpeg pid " + std::to_string(outcome.stream->Pid()));
    if (SendAll(fd, FormatStreamHead("video/mp2t"))) PumpStream(fd, *outcome.stream);
    outcome.stream->Kill();
    return false;
  }
  const bool keepAlive = request.KeepAlive() && !outcome.reply.close;
  LogRequest(client, requestLine, outcome.reply.status,
             std::to_string(outcome.reply.body.size()) + " bytes");
  return SendAll(fd, FormatReply(outcome.reply, keepAlive, request.minorVersion)) && keepAlive;
}

}  // namespace

void ServeConnection(int fd, const std::string& client, const std::string& local,
                     TSampleServer& server) {
  std::string buffer;
  for (;;) {
    const std::optional<std::string> head = ReadHead(fd, client, buffer);
    if (!head) return;
    std::string_view requestLine = std::string_view(*head).substr(0, head->find('\n'));
    if (requestLine.ends_with('\r')) requestLine.remove_suffix(1);
    const std::optional<THttpRequest> request = ParseRequestHead(*head);
    if (!request) {
      Refuse(fd, client, requestLine, 400, "malformed request");
      return;
    }
    if (!SkipBody(fd, client, requestLine, *request, buffer)) return;
    if (!Answer(fd, client, local, requestLine, *request, server)) return;
  }
}
