// How the client takes the replies of a scripted server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "protocol/HttpClient.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

using Action = TScriptedServer::Action;

// Stops after the status line, so a case appends its own header lines and must also add the empty
// line that ends them.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
// Built from kOk at start-up, so it has to stay below it. The headers are already ended here: what
// a case appends is chunk data from its first byte.
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";

struct TWireCase {
  const char* name;
  Action reply;
  std::optional<std::string> body;  // nothing: the request fails
};

// Has to stay in the namespace of TWireCase, where GoogleTest finds it by the argument's type;
// without it a failing case would be printed as raw bytes.
void PrintTo(const TWireCase& c, std::ostream* os) {
  *os << c.name;
}

// For replies that the client can see ending, or breaking off, only by the close: a body without a
// length, one shorter than announced, or headers cut short.
Action ThenClose(std::string bytes) {
  Action action = Action::Reply(std::move(bytes));
  action.closeAfter = true;
  return action;
}

Action Later(std::string bytes) {
  Action action = Action::Reply(std::move(bytes));
  action.delay = std::chrono::milliseconds(200);
  return action;
}

// Length counts the padded line without its line break. "X-Pad: " takes 7 characters, so 16384
// gives 16377 times p. A length under 7 would wrap round, as the type is unsigned.
std::string WithHeaderLine(std::size_t length) {
  return kOk + "X-Pad: " + std::string(length - 7, 'p') + "\r\nContent-Length: 2\r\n\r\nok";
}

class HttpClientReplyTakesTest : public ::testing::TestWithParam<TWireCase> {};

TEST_P(HttpClientReplyTakesTest, TheReplyAsTheRulesSay) {
  TScriptedServer server;
  server.Enqueue(GetParam().reply);
  THttpClient client;
  // Credentials are set in every case, so the 401 case also shows that a challenge is not answered
  // with a second request.
  client.SetBasicAuthentication("user", "pass");
  const std::string url = server.BaseUrl() + "GetFileList?dir=-1";
  // An empty string still counts as a body here: "" means success with nothing in it, while
  // nullopt means the request must throw.
  if (GetParam().body) {
    EXPECT_EQ(client.Get(url), *GetParam().body);
  } else {
    EXPECT_THROW((void)client.Get(url), THttpError);
  }
  // Redirects are never followed and failures are not retried.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The literal is split after \x0c because the hex escape would otherwise take the b as one more
// digit, and the body with a zero byte is given its length, 6, since a plain literal would stop at
// the zero. Chunk sizes are hexadecimal: 1A announces the 26 letters. A folded line continues the
// header above it, so an empty Location passes while one continued with /x fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientReplyTakesTest,
    ::testing::Values(
        TWireCase{"Ok",
                  Action::Ok("a\x0c"
                             "b"),
                  "a\x0c"
                  "b"},
        TWireCase{"BodyBytesAsTheyCame", Action::Ok(std::string("\x83\x65\0\r\n\xff", 6)),
                  std::string("\x83\x65\0\r\n\xff", 6)},
        TWireCase{"Redirect",
                  Action::Reply(
                      "HTTP/1.1 302 Found\r\nLocation: /GetStreamURL\r\nContent-Length: 0\r\n\r\n"),
                  std::nullopt},
        TWireCase{"OkWithLocation",
                  Action::Reply(kOk + "Location: /x\r\nContent-Length: 2\r\n\r\nok"), std::nullopt},
        TWireCase{"OkWithEmptyLocation",
                  Action::Reply(kOk + "Location:\r\nContent-Length: 2\r\n\r\nok"), "ok"},
        TWireCase{"OkWithContinuedLocation",
                  Action::Reply(kOk + "Location:\r\n\t/x\r\nContent-Length: 2\r\n\r\nok"),
                  std::nullopt},
        TWireCase{
            "Unauthorized",
            Action::Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                          "Content-Length: 2\r\n\r\nno"),
            std::nullopt},
        TWireCase{"NotFound", Action::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
                  std::nullopt},
        TWireCase{"NoStatusNumber", Action::Reply("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"),
                  std::nullopt},
        TWireCase{"NoContent", Action::Reply("HTTP/1.1 204 No Content\r\n\r\n"), ""},
        TWireCase{"ContentLengthZero", Action::Reply(kOk + "Content-Length: 0\r\n\r\n"), ""},
        TWireCase{
            "ContinueThenOk",
            Action::Reply("HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok"),
            "ok"},
        TWireCase{"Chunked",
                  Action::Reply(kChunked +
                                "5 x\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"),
                  "helloabcdefghijklmnopqrstuvwxyz"},
        TWireCase{"ChunkedNonHexSizeEnds", Action::Reply(kChunked + "2\r\nhi\r\nzz\r\n\r\n"), "hi"},
        TWireCase{"ChunkedClosedEarly", ThenClose(kChunked + "9\r\nhi"), "hi"},
        TWireCase{"ReadToClose", ThenClose(kOk + "Content-Type: text/plain\r\n\r\nuntil\r\nclose"),
                  "until\r\nclose"},
        TWireCase{"ShortBody", ThenClose(kOk + "Content-Length: 10\r\n\r\nabc"), "abc"},
        TWireCase{"ClosedBeforeReply", Action::Close(), std::nullopt},
        TWireCase{"ClosedInHeaders", ThenClose(kOk + "Content-Length: 2\r\n"), std::nullopt},
        TWireCase{"LongestLine", Action::Reply(WithHeaderLine(16384)), "ok"},
        TWireCase{"LineTooLong", Action::Reply(WithHeaderLine(16385)), std::nullopt},
        TWireCase{
            "ContinuedTransferEncoding",
            Action::Reply(kOk + "Transfer-Encoding: gzip,\r\n chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"),
            "hi"},
        TWireCase{"AnsweredLate", Later(kOk + "Content-Length: 4\r\n\r\nlate"), "late"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientReplyTest, ChunkedReplyEndsWhereTheMessageEnds) {
  // The empty line after the last chunk belongs to the reply: the next reply
  // on the kept connection starts right after it.
  TScriptedServer server;
  server.Enqueue(Action::Reply(kChunked + "2\r\nab\r\n0\r\n\r\n"));
  // A size line that is no number ends the body as 0 does, and its empty line must be consumed
  // too, or the third reply would seem to start with it.
  server.Enqueue(Action::Reply(kChunked + "2\r\ncd\r\nnot-hex\r\n\r\n"));
  server.Enqueue(Action::Ok("ef"));
  THttpClient client;
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetQualityList"), "ab");
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetQualityList"), "cd");
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetQualityList"), "ef");
  // Without this check a client that reconnected for each request would pass, as a new connection
  // hides bytes left over on the old one.
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
