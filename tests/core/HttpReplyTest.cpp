/*
 * Feeds fixed reply bytes to THttpReplyReader and checks what Read makes of them: status, success,
 * body, whether the connection must close, or a thrown THttpError. An in-memory source stands in
 * for the socket and cuts the bytes into pieces of a chosen size, so the same reply arrives split
 * at many different places and must read the same each time. Most replies sit in one table run by
 * a single parameterized test. The separate tests cover what a reader carries from one Read to the
 * next and bodies far larger than those in the table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "protocol/HttpError.h"
#include "protocol/HttpReply.h"

namespace {

// Hands out its bytes in pieces of at most `piece` bytes, as a socket might.
class TMemorySource final : public TByteSource {
 public:
  TMemorySource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  // Gives the smallest of what the caller has room for, the piece size and what is left: 5 bytes
  // in pieces of 2 come as 2, 2, 1 and then 0, given a large enough buffer. That 0 is how the
  // reader learns that the stream has ended. offset_ never passes the size, so the subtraction
  // cannot wrap.
  std::size_t ReadSome(char* data, std::size_t size) override {
    const std::size_t count = std::min({size, piece_, bytes_.size() - offset_});
    std::memcpy(data, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

// One byte at a time splits every CR LF and every number; 2 and 7 shift the cuts elsewhere; 1 <<
// 20 exceeds every stream these sizes are used on, so the source itself never cuts it.
constexpr std::size_t kPieces[] = {1, 2, 7, 1 << 20};

// Only the status line: a case must add its own header lines and the blank line. kChunked below
// already ends with that blank line, so chunk data follows it directly.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// The helpers below fill this by position, so a change in the order of the fields must be made
// there too.
struct TReplyCase {
  const char* name;
  std::string bytes;
  // When this is set, the fields after it are not looked at.
  bool fails = false;  // Read throws
  int status = 200;
  bool succeeded = true;
  std::string body;
  bool close = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const TReplyCase& c, std::ostream* os) {
  *os << c.name;
}

TReplyCase Fails(const char* name, std::string bytes) {
  return {name, std::move(bytes), true, 0, false, "", true};
}
// A reply that is read without an exception but does not count as a success. Its body is expected
// empty even where the bytes carry one, as the "x" in "Redirect", and the connection has to close.
TReplyCase Refused(const char* name, std::string bytes, int status) {
  return {name, std::move(bytes), false, status, false, "", true};
}
// A successful reply. Pass close as true where the body ends only with the stream, is cut short,
// or the reply itself asks for the close.
TReplyCase Body(const char* name, std::string bytes, std::string body, bool close = false,
                int status = 200) {
  return {name, std::move(bytes), false, status, true, std::move(body), close};
}

// length counts the line without its CR LF. "X-Pad: " takes 7 of it, so 16384 gives 16377 pad
// bytes; a length below 7 would wrap around.
std::string HeaderLine(std::size_t length) {
  return "X-Pad: " + std::string(length - 7, 'p') + "\r\n";
}

class HttpReplyReadsTest : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(HttpReplyReadsTest, InEveryPieceSize) {
  const TReplyCase& c = GetParam();
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    // Source and reader are new for each piece size, so no offset or buffered byte carries over.
    TMemorySource source(c.bytes, piece);
    THttpReplyReader reader(source);
    if (c.fails) {
      EXPECT_THROW((void)reader.Read(), THttpError);
      continue;
    }
    const THttpReply reply = reader.Read();
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Succeeded(), c.succeeded);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.closeConnection, c.close);
  }
}

// A line may hold 16384 bytes without its line end, and the long cases sit on both sides of that:
// "HTTP/1.1 200 " is 13 bytes, so 16371 more pass and 16372 fail; "2 " before a chunk takes 16382
// more but not 16383. Where both headers appear, a Content-Length above zero wins over chunked,
// while a zero leaves the chunks to be read. The size 1A is 26, the length of kAlphabet.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpReplyReadsTest,
    ::testing::Values(
        Body("ContentLength", kOk + "Content-Length: 5\r\n\r\nhello", "hello"),
        Body("HeaderNamesWithoutCase", kOk + "cONTENT-lENGTH: 3\r\n\r\nabc", "abc"),
        Body("BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", "hi"),
        Body("ValueBlanksTrimmed", kOk + "Content-Length: \t 2 \t\r\n\r\nhi", "hi"),
        Body("ShortBodyTakenAsItCame", kOk + "Content-Length: 10\r\n\r\nabc", "abc", true),
        Body("ContentLengthZero", kOk + "Content-Length: 0\r\n\r\n", ""),
        Body("NoContent", "HTTP/1.1 204 No Content\r\n\r\n", "", false, 204),
        Body("NoContentIgnoresLength", "HTTP/1.1 204 No Content\r\nContent-Length: 2\r\n\r\nhi", "",
             false, 204),
        Body("UnreadableLengthGivesEmptyBody", kOk + "Content-Length: abc\r\n\r\nxyz", ""),
        Body("NoLengthReadsToTheEnd", kOk + "\r\nabc\r\ndef", "abc\r\ndef", true),
        Body("Chunked", kChunked + "5 ext=1\r\nhello\r\n1A\r\n" + kAlphabet + "\r\n0\r\n\r\n",
             "hello" + kAlphabet),
        Body("ChunkedLowerHexWithLeadingZeros",
             kChunked + "0001a\r\n" + kAlphabet + "\r\n0\r\n\r\n", kAlphabet),
        Body("ChunkedNonHexSizeEndsBody", kChunked + "3\r\nabc\r\nzz\r\n\r\n", "abc"),
        Body("ChunkedEmptySizeLineEndsBody", kChunked + "3\r\nabc\r\n\r\n\r\n", "abc"),
        Body("ChunkedSizeWithSemicolonIsNotHex", kChunked + "3;x\r\nabc\r\n0\r\n\r\n", ""),
        Body("ChunkedCutShort", kChunked + "9\r\nabc", "abc", true),
        Body("ChunkedWithoutFinalLine", kChunked + "3\r\nabc\r\n0\r\n", "abc", true),
        Body("ChunkedAmongCodings",
             kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "hi"),
        Body("ChunkedOnlyInLowerCase",
             kOk + "Transfer-Encoding: Chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "2\r\nhi\r\n0\r\n\r\n",
             true),
        Body("LengthBeforeChunked",
             kOk + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", "abc"),
        Body("ZeroLengthLeavesChunked",
             kOk + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
             "hi"),
        Body("InterimContinueSkipped",
             "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + kOk +
                 "Content-Length: 2\r\n\r\nok",
             "ok"),
        Body("OldVersionAndNoReason", "HTTP/1.0 201\r\nContent-Length: 1\r\n\r\nx", "x", false,
             201),
        Body("EmptyLocation", kOk + "Location: \r\nContent-Length: 1\r\n\r\nx", "x"),
        Body("Status299", "HTTP/1.1 299 X\r\nContent-Length: 1\r\n\r\nx", "x", false, 299),
        Body("ConnectionClose", kOk + "Connection: close\r\nContent-Length: 1\r\n\r\nx", "x", true),
        Body("ConnectionCloseAnyCase",
             kOk + "connection: Keep-Alive, CLOSE\r\nContent-Length: 1\r\n\r\nx", "x", true),
        Body("ConnectionClosedIsNoToken", kOk + "Connection: closed\r\nContent-Length: 1\r\n\r\nx",
             "x"),
        Body("ContinuedConnection",
             kOk + "Connection: keep-alive,\r\n\tclose\r\nContent-Length: 1\r\n\r\nx", "x", true),
        Body("ContinuedTransferEncoding",
             kOk + "Transfer-Encoding:\r\n chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "hi"),
        Body("ContinuationFirstIgnored", kOk + " Location: /x\r\nContent-Length: 1\r\n\r\nx", "x"),
        Body("LineWithoutColonIgnored", kOk + "Location /x\r\nContent-Length: 1\r\n\r\nx", "x"),
        Body("LongestHeaderLine", kOk + HeaderLine(16384) + "Content-Length: 1\r\n\r\nx", "x"),
        Body("LongestChunkSizeLine",
             kChunked + "2 " + std::string(16382, 'e') + "\r\nhi\r\n0\r\n\r\n", "hi"),
        Body("LongestStatusLine",
             "HTTP/1.1 200 " + std::string(16371, 'k') + "\r\nContent-Length: 1\r\n\r\nx", "x"),
        Refused("Redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 1\r\n\r\nx",
                302),
        Refused("OkWithLocation", kOk + "Location: http://elsewhere/\r\nContent-Length: 1\r\n\r\nx",
                200),
        Refused("OkWithContinuedLocation", kOk + "Location:\r\n /x\r\nContent-Length: 1\r\n\r\nx",
                200),
        Refused("SecondLocationCounts", kOk + "Location:\r\nLocation: /x\r\n\r\n", 200),
        Refused("Unauthorized", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 1\r\n\r\nx", 401),
        Refused("SwitchingProtocols", "HTTP/1.1 101 Switching\r\n\r\n", 101),
        Refused("Status199", "HTTP/1.1 199 X\r\n\r\n", 199),
        Refused("Status300", "HTTP/1.1 300 X\r\n\r\n", 300),
        Refused("NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404),
        Fails("NothingAtAll", ""), Fails("StatusLineWithoutNumber", "HTTP/1.1 OK\r\n\r\n"),
        Fails("StatusLineWithoutBlank", "HTTP/1.1\r\n\r\n"),
        Fails("NumberNotRightAfterFirstBlank", "HTTP/1.1  200 OK\r\n\r\n"),
        Fails("EndsInStatusLine", "HTTP/1.1 200 OK"),
        Fails("EndsInHeaders", kOk + "Content-Length: 1\r\n"),
        Fails("HeaderLineTooLong", kOk + HeaderLine(16385) + "Content-Length: 1\r\n\r\nx"),
        Fails("BareLineFeedLineTooLong", "HTTP/1.1 200 OK\n" + std::string(16385, 'x') + "\n\n"),
        Fails("HeaderLineTooLongWithoutEnd", kOk + std::string(40000, 'x')),
        Fails("StatusLineTooLong", "HTTP/1.1 200 " + std::string(16372, 'k') + "\r\n\r\n"),
        Fails("ChunkSizeLineTooLong",
              kChunked + "2 " + std::string(16383, 'e') + "\r\nhi\r\n0\r\n\r\n")),
    [](const auto& info) { return std::string(info.param.name); });

// With the largest piece one read may fetch several replies, so the reader has to keep the surplus
// for the next Read. The reply without a length must stay last, since it takes everything up to
// the end.
TEST(HttpReplyTest, ReadsRepliesOneAfterAnotherOnOneStream) {
  const std::string stream = kChunked + "2\r\nab\r\n0\r\n\r\n" + kOk +
                             "Content-Length: 3\r\n\r\ncde" + "HTTP/1.1 204 No Content\r\n\r\n" +
                             kOk + "\r\nrest";
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    TMemorySource source(stream, piece);
    THttpReplyReader reader(source);
    EXPECT_EQ(reader.Read().body, "ab");
    EXPECT_EQ(reader.Read().body, "cde");
    EXPECT_EQ(reader.Read().status, 204);
    EXPECT_EQ(reader.Read().body, "rest");
    EXPECT_FALSE(reader.HasBufferedBytes());
    EXPECT_EQ(reader.BytesReceived(), stream.size());
    // The stream is used up, so there is no status line left to read.
    EXPECT_THROW((void)reader.Read(), THttpError);
  }
}

TEST(HttpReplyTest, KeepsBytesAfterAReplyAndForgetsThemOnReset) {
  // The large piece brings "EXTRA" in together with the reply; with small pieces nothing might be
  // left in the buffer to forget.
  TMemorySource source(kOk + "Content-Length: 1\r\n\r\nxEXTRA", 1 << 20);
  THttpReplyReader reader(source);
  EXPECT_EQ(reader.Read().body, "x");
  EXPECT_TRUE(reader.HasBufferedBytes());
  reader.Reset();
  EXPECT_FALSE(reader.HasBufferedBytes());
}

TEST(HttpReplyTest, LargeBodiesArriveWhole) {
  std::string body(300000, '\0');
  // 7 and 256 share no factor, so the bytes run through all 256 values, CR, LF and zero among
  // them. A reader that treats body bytes as text would show up here.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::string chunked = kChunked;
  // Makes four chunks of 70000 bytes, written as 11170 in hex, and a last one of 20000, written as
  // 4E20; substr cuts the last one short by itself.
  for (std::size_t i = 0; i < body.size(); i += 70000) {
    const std::string part = body.substr(i, 70000);
    char size[16];
    std::snprintf(size, sizeof size, "%zX", part.size());
    chunked += std::string(size) + "\r\n" + part + "\r\n";
  }
  chunked += "0\r\n\r\n";
  // The same body delimited in three ways: by its length, by chunks and by the end of the stream.
  const std::string streams[] = {
      kOk + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      chunked,
      kOk + "\r\n" + body,
  };
  for (const std::string& stream : streams) {
    for (std::size_t piece : {std::size_t{999}, std::size_t{1} << 20}) {
      TMemorySource source(stream, piece);
      THttpReplyReader reader(source);
      EXPECT_EQ(reader.Read().body, body);
    }
  }
}

}  // namespace
