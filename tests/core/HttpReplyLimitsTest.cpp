// The most a reply may hold: a body of 16 MiB and a head (status lines and
// header lines with their line ends) of 64 KiB. One byte more fails the
// request, on every way a body can be delimited; checked on the reader with
// exact bytes and end to end through a scripted server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "protocol/HttpClient.h"
#include "protocol/HttpError.h"
#include "protocol/HttpReply.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxHead = 64 * 1024;

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunkedHead = kOk + "Transfer-Encoding: chunked\r\n\r\n";

// Hands out its bytes in pieces of at most `piece` bytes, as a socket might.
class TMemorySource final : public TByteSource {
 public:
  TMemorySource(const std::string& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t ReadSome(char* data, std::size_t size) override {
    const std::size_t count = std::min({size, piece_, bytes_.size() - offset_});
    std::memcpy(data, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const std::string& bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

std::string Filler(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

std::string WithLength(std::size_t size) {
  return kOk + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + Filler(size);
}

std::string ToClose(std::size_t size) {
  return kOk + "Content-Type: text/plain\r\n\r\n" + Filler(size);
}

// The body in chunks of at most 1 MiB.
std::string Chunked(std::size_t size) {
  const std::string body = Filler(size);
  std::string bytes = kChunkedHead;
  for (std::size_t at = 0; at < size; at += 1 << 20) {
    const std::size_t part = std::min<std::size_t>(1 << 20, size - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", part);
    bytes += line;
    bytes.append(body, at, part);
    bytes += "\r\n";
  }
  return bytes + "0\r\n\r\n";
}

// A reply whose status line and header lines, line ends included, take
// exactly `size` bytes; no line is longer than the 16384 bytes a line may hold.
std::string WithHeadOf(std::size_t size) {
  const std::string length = "Content-Length: 2\r\n";
  std::string head = kOk + length;
  std::size_t left = size - head.size();
  while (left > 0) {
    // "X-Pad: " and CR LF around at most 16377 pad bytes; the last line at
    // least 9 bytes long.
    std::size_t line = std::min<std::size_t>(16386, left);
    if (left - line != 0 && left - line < 9) line -= 9;
    head += "X-Pad: " + std::string(line - 9, 'p') + "\r\n";
    left -= line;
  }
  if (head.size() != size) throw std::logic_error("head of the wrong size");
  return head + "\r\nok";
}

struct TLimitCase {
  const char* name;
  std::function<std::string()> reply;
  std::optional<std::size_t> bodySize;  // nothing: the request fails
};

void PrintTo(const TLimitCase& c, std::ostream* os) {
  *os << c.name;
}

const TLimitCase kLimitCases[] = {
    {"LengthAtLimit", [] { return WithLength(kMaxBody); }, kMaxBody},
    {"LengthOverLimit", [] { return WithLength(kMaxBody + 1); }, std::nullopt},
    // Fails before reading on: the body is never made that large.
    {"HugeLengthFewBytes", [] { return kOk + "Content-Length: 999999999999999999\r\n\r\nabc"; },
     std::nullopt},
    {"LengthOverLimitFewBytes", [] { return kOk + "Content-Length: 16777217\r\n\r\nabc"; },
     std::nullopt},
    {"ChunkedAtLimit", [] { return Chunked(kMaxBody); }, kMaxBody},
    {"ChunkedOverLimit", [] { return Chunked(kMaxBody + 1); }, std::nullopt},
    {"HugeChunkFewBytes", [] { return kChunkedHead + "ffffffffffffffffff\r\nabc"; }, std::nullopt},
    {"ReadToCloseAtLimit", [] { return ToClose(kMaxBody); }, kMaxBody},
    {"ReadToCloseOverLimit", [] { return ToClose(kMaxBody + 1); }, std::nullopt},
    {"HeadAtLimit", [] { return WithHeadOf(kMaxHead); }, 2},
    {"HeadOverLimit", [] { return WithHeadOf(kMaxHead + 1); }, std::nullopt},
    {"ManyShortHeaderLines",
     [] {
       std::string head = kOk;
       while (head.size() <= kMaxHead) head += "A: b\r\n";
       return head + "Content-Length: 2\r\n\r\nok";
     },
     std::nullopt},
    // Interim replies count towards the same head: an endless run of them
    // cannot keep the client reading.
    {"InterimRepliesCount",
     [] {
       const std::string status = "HTTP/1.1 100 Continue\r\n";
       std::string bytes;
       for (std::size_t head = 0; head <= kMaxHead; head += status.size()) {
         bytes += status + "\r\n";
       }
       return bytes + kOk + "Content-Length: 2\r\n\r\nok";
     },
     std::nullopt},
};

std::string CaseName(const ::testing::TestParamInfo<TLimitCase>& info) {
  return info.param.name;
}

class HttpReplyLimitsTest : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(HttpReplyLimitsTest, HoldsOnTheReader) {
  const std::string bytes = GetParam().reply();
  for (std::size_t piece : {std::size_t{4093}, std::size_t{1} << 20}) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    TMemorySource source(bytes, piece);
    THttpReplyReader reader(source);
    if (!GetParam().bodySize) {
      EXPECT_THROW((void)reader.Read(), THttpError);
      continue;
    }
    const THttpReply reply = reader.Read();
    EXPECT_TRUE(reply.Succeeded());
    EXPECT_EQ(reply.body.size(), *GetParam().bodySize);
  }
}

TEST_P(HttpReplyLimitsTest, HoldsOnTheWire) {
  TScriptedServer server;
  TScriptedServer::Action action = TScriptedServer::Action::Reply(GetParam().reply());
  action.closeAfter = true;  // ends the bodies that run to the close
  server.Enqueue(std::move(action));
  THttpClient client;
  const std::string url = server.BaseUrl() + "GetFileList?dir=-1";
  if (GetParam().bodySize) {
    EXPECT_EQ(client.Get(url).size(), *GetParam().bodySize);
  } else {
    EXPECT_THROW((void)client.Get(url), THttpError);
  }
  EXPECT_EQ(server.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpReplyLimitsTest, ::testing::ValuesIn(kLimitCases), CaseName);

}  // namespace
