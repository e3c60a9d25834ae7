// What the client puts on the wire, checked byte for byte at a scripted
// server on 127.0.0.1, and how it uses its connection.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

#include "protocol/HttpClient.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

// Written without the leading slash, because the tests append them to BaseUrl(), which ends in
// one; ExpectedRequest adds the slash itself.
const char* const kRequestTexts[] = {
    "GetFileList?dir=-1",   "GetChannelList?space=0",
    "GetQualityList",       "PlayTV?channel=2&quality=-1",
    "GetFileLength?file=3", "PlayFile?file=3&quality=1&starttime=95",
    "GetStreamURL",         "Stop",
};

// Builds the whole request in the order the client must write it: fixed lines first, then
// Authorization, then Cookie. An empty argument leaves its line out altogether, so the result also
// proves that no such header was sent.
std::string ExpectedRequest(const std::string& text, const std::string& host,
                            const std::string& authorization = "", const std::string& cookie = "") {
  std::string request = "GET /" + text + " HTTP/1.1\r\nHost: " + host +
                        "\r\nAccept: text/html, */*\r\n"
                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return request + "\r\n";
}

// The port belongs in the Host value whenever it is not 80; the port 80 test passes the bare
// address instead.
std::string HostOf(const TScriptedServer& server) {
  return "127.0.0.1:" + std::to_string(server.Port());
}

class HttpClientRequestSendsTest : public ::testing::TestWithParam<const char*> {};

// Comparing all the bytes catches an extra, missing or reordered header, which a search for single
// lines would let through.
TEST_P(HttpClientRequestSendsTest, ExactlyTheRequestWithoutCredentials) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("reply"));
  THttpClient client;
  EXPECT_EQ(client.Get(server.BaseUrl() + GetParam()), "reply");
  const auto requests = server.Requests();
  // ASSERT and not EXPECT: with no request recorded, the test must stop before requests[0] reads
  // past the end.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes, ExpectedRequest(GetParam(), HostOf(server)));
  EXPECT_EQ(requests[0].Target(), std::string("/") + GetParam());
}

TEST_P(HttpClientRequestSendsTest, ExactlyTheRequestWithCredentials) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("reply"));
  THttpClient client;
  // A user name and password in code page 932 go out as their bytes.
  client.SetBasicAuthentication("\x83\x65\x81\x5b\x83\x55", "\x83\x70\x83\x58");
  EXPECT_EQ(client.Get(server.BaseUrl() + GetParam()), "reply");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Basic credentials are name, colon and password in Base64: 6 + 1 + 4 = 11 bytes, which make 16
  // characters with one "=" as padding. Converting the name or password to another encoding first
  // would change this text.
  EXPECT_EQ(requests[0].bytes,
            ExpectedRequest(GetParam(), HostOf(server), "Basic g2WBW4NVOoNwg1g="));
}

// Each text runs through both tests of the suite, so the 8 texts make 16 tests.
INSTANTIATE_TEST_SUITE_P(RequestTexts, HttpClientRequestSendsTest,
                         ::testing::ValuesIn(kRequestTexts));

TEST(HttpClientRequestTest, LeavesPortEightyOutOfHost) {
  // Declared outside the try block so that the server outlives it; only the construction may lead
  // to a skip.
  std::unique_ptr<TScriptedServer> server;
  try {
    server = std::make_unique<TScriptedServer>(80);
  } catch (const std::system_error& e) {
    // Listening on port 80 often needs special rights, or the port is already taken. That says
    // nothing about the client, so the test is skipped and not failed.
    GTEST_SKIP() << "cannot listen on 127.0.0.1:80: " << e.what();
  }
  server->Enqueue(TScriptedServer::Action::Ok("a"));
  server->Enqueue(TScriptedServer::Action::Ok("b"));
  THttpClient client;
  EXPECT_EQ(client.Get("http://127.0.0.1/GetFileList?dir=-1"), "a");
  // A port 80 written out in the URL is dropped from Host just like one left out, so both requests
  // carry the bare address.
  EXPECT_EQ(client.Get("http://127.0.0.1:80/Stop"), "b");
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, ExpectedRequest("GetFileList?dir=-1", "127.0.0.1"));
  EXPECT_EQ(requests[1].bytes, ExpectedRequest("Stop", "127.0.0.1"));
}

// Plays a whole session: start a channel, poll while the stream URL is still empty, then get it.
// The empty replies matter, since a body of no bytes must leave the connection as usable as any
// other.
TEST(HttpClientRequestTest, KeepsOneConnectionAndSendsTheSameAuthorizationEachTime) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("ok"));
  server.Enqueue(TScriptedServer::Action::Ok(""));
  server.Enqueue(TScriptedServer::Action::Ok(""));
  server.Enqueue(TScriptedServer::Action::Ok("http://127.0.0.1/stream"));
  THttpClient client;
  client.SetBasicAuthentication("user", "pass");
  EXPECT_EQ(client.Get(server.BaseUrl() + "PlayTV?channel=2&quality=-1"), "ok");
  for (int poll = 0; poll < 2; ++poll) EXPECT_EQ(client.Get(server.BaseUrl() + "GetStreamURL"), "");
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetStreamURL"), "http://127.0.0.1/stream");

  EXPECT_EQ(server.Connections(), 1);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    // Connections are numbered from 0 in this record, so 0 means the request came over the first
    // one.
    EXPECT_EQ(request.connection, 0);
    // The line breaks on both sides make this match one complete header line and not a part of a
    // longer value.
    EXPECT_NE(request.bytes.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
  }
}

struct TReuseCase {
  const char* name;
  std::string firstReply;
  bool newConnection;  // for the request after it
};

void PrintTo(const TReuseCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpClientRequestConnectionTest : public ::testing::TestWithParam<TReuseCase> {};

// Sends two requests and looks at which connection the second one used. The second must succeed in
// every case; whether the first one did is left open, as the 404 case throws.
TEST_P(HttpClientRequestConnectionTest, IsKeptOrReplacedAfterAReply) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Reply(GetParam().firstReply));
  server.Enqueue(TScriptedServer::Action::Ok("second"));
  THttpClient client;
  try {
    (void)client.Get(server.BaseUrl() + "GetQualityList");
  } catch (const THttpError&) {
    // Only what the connection does afterwards matters here.
  }
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetQualityList"), "second");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request's connection is 1 if the client opened another and 0 if it kept the first.
  // The total below also rules out a connection that was opened but carried no request.
  EXPECT_EQ(requests[1].connection, GetParam().newConnection ? 1 : 0);
  EXPECT_EQ(server.Connections(), GetParam().newConnection ? 2 : 1);
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";

// The close token counts in any letter case and anywhere in the list, even beside Keep-Alive. A
// 204 has no body, so it needs no length to leave the connection usable. In the 404 case the body
// x stays unread; on a kept connection the next reply would seem to begin with that x.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientRequestConnectionTest,
    ::testing::Values(
        TReuseCase{"Plain", kOk + "Content-Length: 1\r\n\r\nx", false},
        TReuseCase{"KeepAlive", kOk + "Connection: keep-alive\r\nContent-Length: 1\r\n\r\nx",
                   false},
        TReuseCase{"Close", kOk + "Connection: close\r\nContent-Length: 1\r\n\r\nx", true},
        TReuseCase{"CloseAmongTokens",
                   kOk + "connection: Keep-Alive, CLOSE\r\nContent-Length: 1\r\n\r\nx", true},
        TReuseCase{"ChunkedEndsCleanly",
                   kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", false},
        TReuseCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false},
        // Bytes nobody asked for make the connection useless for the next reply.
        TReuseCase{"UnaskedBytesAfterReply", kOk + "Content-Length: 1\r\n\r\nxEXTRA", true},
        TReuseCase{"FailedReplyLeftUnread", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx",
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientRequestTest, OpensANewConnectionWhenTheServerClosedTheIdleOne) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("a"));
  server.Enqueue(TScriptedServer::Action::Ok("b"));
  THttpClient client;
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetStreamURL"), "a");
  // The close falls between two requests, so the client can notice it before it writes anything.
  // That is why a new connection is right here, while a failure after sending must not be
  // repeated.
  server.CloseConnections();
  EXPECT_EQ(client.Get(server.BaseUrl() + "GetStreamURL"), "b");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].connection, 1);
}

struct TNoRetryCase {
  const char* name;
  bool reused;  // the failing request goes on a kept connection
  TScriptedServer::Action failing;
};

void PrintTo(const TNoRetryCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpClientRequestDoesNotSendAgainTest : public ::testing::TestWithParam<TNoRetryCase> {};

TEST_P(HttpClientRequestDoesNotSendAgainTest, AfterThisFailure) {
  TScriptedServer server;
  // This reply uses up the first request and leaves its connection open, so the failing request
  // travels on a kept one.
  if (GetParam().reused) server.Enqueue(TScriptedServer::Action::Ok("a"));
  server.Enqueue(GetParam().failing);
  // Bait for a repeated request: if the client sent again, it would get this reply, Get would not
  // throw and the test would fail.
  server.Enqueue(TScriptedServer::Action::Ok("never"));
  THttpClient client;
  if (GetParam().reused) {
    EXPECT_EQ(client.Get(server.BaseUrl() + "Stop"), "a");
  }
  EXPECT_THROW((void)client.Get(server.BaseUrl() + "PlayFile?file=3&quality=1&starttime=95"),
               THttpError);
  const auto requests = server.Requests();
  // One request in the plain cases; two in the reused ones, where the first is the harmless Stop.
  ASSERT_EQ(requests.size(), GetParam().reused ? 2u : 1u) << "the failed request went out once";
  EXPECT_EQ(requests.back().Target(), "/PlayFile?file=3&quality=1&starttime=95");
  EXPECT_EQ(requests.back().connection, 0);
}

// Only a status line arrives before the close, without the empty line that ends the headers, so
// the client has seen a reply begin but cannot complete it.
TScriptedServer::Action PartialThenClose() {
  auto action = TScriptedServer::Action::Reply("HTTP/1.1 200 OK\r\n");
  action.closeAfter = true;
  return action;
}

// Pairs both failures, no reply at all and a reply cut short, with a first and a kept connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientRequestDoesNotSendAgainTest,
    ::testing::Values(TNoRetryCase{"FirstConnectionClosed", false,
                                   TScriptedServer::Action::Close()},
                      // The server took the request and went away: it may have acted on
                      // it, so sending it again could start a stream twice.
                      TNoRetryCase{"KeptConnectionClosed", true, TScriptedServer::Action::Close()},
                      TNoRetryCase{"PartialReplyOnFirstConnection", false, PartialThenClose()},
                      TNoRetryCase{"PartialReplyOnKeptConnection", true, PartialThenClose()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientRequestTest, SendsCookiesBackToTheSameClientOnly) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Reply(
      kOk + "Set-Cookie: session=abc; Path=/\r\nset-cookie: b=2\r\nContent-Length: 2\r\n\r\nok"));
  server.Enqueue(TScriptedServer::Action::Ok(""));
  server.Enqueue(TScriptedServer::Action::Ok(""));
  const std::string host = HostOf(server);
  {
    // This client is gone before the fresh one starts, so a cookie or password that turned up in
    // the third request could only come from state shared between clients.
    THttpClient client;
    client.SetBasicAuthentication("user", "pass");
    EXPECT_EQ(client.Get(server.BaseUrl() + "PlayTV?channel=0&quality=1"), "ok");
    EXPECT_EQ(client.Get(server.BaseUrl() + "GetStreamURL"), "");
  }
  THttpClient fresh;
  EXPECT_EQ(fresh.Get(server.BaseUrl() + "GetStreamURL"), "");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].bytes,
            ExpectedRequest("PlayTV?channel=0&quality=1", host, "Basic dXNlcjpwYXNz"));
  // Both cookies go back in one line in the order they arrived, without attributes such as Path.
  // The second was set by a header name in small letters, which must count as well.
  EXPECT_EQ(requests[1].bytes,
            ExpectedRequest("GetStreamURL", host, "Basic dXNlcjpwYXNz", "session=abc; b=2"));
  EXPECT_EQ(requests[2].bytes, ExpectedRequest("GetStreamURL", host));
}

TEST(HttpClientRequestTest, FailsWhenTheConnectionIsRefused) {
  // Binding to port 0 lets the system pick a free port. The acceptor closes at the end of the
  // block, so nothing listens there when the client tries it.
  uint16_t port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    port = acceptor.local_endpoint().port();
  }
  THttpClient client;
  EXPECT_THROW((void)client.Get("http://127.0.0.1:" + std::to_string(port) + "/Stop"), THttpError);
}

TEST(HttpClientRequestTest, FailsWhenTheServerGoesAwayWithoutAnswering) {
  auto server = std::make_unique<TScriptedServer>();
  server->Enqueue(TScriptedServer::Action::Hang());
  // Copied out beforehand, because the worker still uses the URL while the server object is being
  // destroyed.
  const std::string url = server->BaseUrl() + "GetStreamURL";
  THttpClient client;
  bool failed = false;
  std::thread worker([&] {
    try {
      (void)client.Get(url);
    } catch (const THttpError&) {
      // A plain bool is enough: the main thread reads it only after join, which makes this write
      // visible.
      failed = true;
    }
  });
  // The request must have arrived before the server goes; otherwise the client might just be
  // refused, which is another test's case.
  ASSERT_TRUE(server->WaitForRequests(1));
  server.reset();  // must not wait for the hanging connection
  worker.join();
  EXPECT_TRUE(failed);
}

class HttpClientRequestRefusesUrlTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HttpClientRequestRefusesUrlTest, WithoutConnecting) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("good"));
  std::string url = GetParam();
  const std::size_t mark = url.find("PORT");
  // The server's port is known only at run time, so the mark of 4 characters is replaced here.
  // URLs without the mark stay as they are.
  if (mark != std::string::npos) url.replace(mark, 4, std::to_string(server.Port()));

  THttpClient client;
  EXPECT_THROW((void)client.Get(url), THttpError);
  // A good request afterwards is the first thing the server ever sees.
  EXPECT_EQ(THttpClient().Get(server.BaseUrl() + "Stop"), "good");
  // The count would be 2 if the refused URL had led to a connection, even one that sent nothing.
  EXPECT_EQ(server.Connections(), 1);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Target(), "/Stop");
}

// Ports must be numbers from 1 to 65535, so abc, 0 and 70000 fail. A missing scheme or host and a
// user name before the address are refused too. Blanks and line breaks would split the request
// line or add a header line such as "X: y", so they are refused in the host as well as in the
// target.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientRequestRefusesUrlTest,
                         ::testing::Values("http://:PORT/Stop", "http:///Stop",
                                           "127.0.0.1:PORT/Stop", "http://127.0.0.1:abc/Stop",
                                           "http://127.0.0.1:0/Stop", "http://127.0.0.1:70000/Stop",
                                           "http://127.0.0.1 :PORT/Stop",
                                           "http://127.0.0.1\r\nX: y:PORT/Stop",
                                           "http://a@127.0.0.1:PORT/Stop",
                                           "http://127.0.0.1:PORT/Stop HTTP/1.1\r\nX: y",
                                           "http://127.0.0.1:PORT/St op"));

}  // namespace
