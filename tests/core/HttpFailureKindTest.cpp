// Which failures say that the server cannot be reached (a sleeping server's
// failures: refused, unreachable host, nothing answering the connection in
// time) and which say anything else, a server that answers badly included.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/HttpClient.h"
#include "protocol/HttpConnection.h"
#include "protocol/HttpError.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/PrivateNetwork.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

using Action = TScriptedServer::Action;
using std::chrono::milliseconds;
using TKind = THttpError::TKind;

// A listener on 127.0.0.1 whose queue of connections is full: the system
// drops further connection attempts without a word, as a host that is off
// or still starting does.
class TSilentListener {
 public:
  TSilentListener() {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen(0);
    // Connections that are never taken, until one is left waiting.
    for (int i = 0; i < 16 && !Full(); ++i) {
    }
  }
  [[nodiscard]] uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Whether a connection attempt now goes unanswered for a while.
  bool Full() {
    auto probe = std::make_unique<THttpConnection>();
    probe->SetConnectTimeout(milliseconds(200));
    try {
      probe->Open("127.0.0.1", Port());
    } catch (const THttpError& e) {
      return e.Unreachable();
    }
    // Taken into the queue: it stays there, filling it.
    probes_.push_back(std::move(probe));
    return false;
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::vector<std::unique_ptr<THttpConnection>> probes_;
};

// The failure of one GET with a connect time-out of 300 ms; none when it
// succeeded. The wait is bounded so a request that hangs fails the test.
std::optional<THttpError> FailureOf(const std::string& url) {
  auto request = std::async(std::launch::async, [url]() -> std::optional<THttpError> {
    THttpClient client;
    client.SetConnectTimeout(milliseconds(300));
    try {
      (void)client.Get(url);
    } catch (const THttpError& e) {
      return e;
    }
    return std::nullopt;
  });
  if (request.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the request never ended";
    std::terminate();  // the request's thread still uses the test's objects
  }
  return request.get();
}

std::string Url(uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/x";
}

TEST(HttpFailureKindTest, EachFailureHasItsKind) {
  TScriptedServer server;
  server.SetHandler([](const TScriptedServer::Request& r) {
    if (r.Target() == "/error")
      return Action::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
    if (r.Target() == "/close") return Action::Close();
    return Action::Reply("garbage\r\n\r\n");
  });
  struct Case {
    const char* name;
    std::string url;
    TKind kind;
  };
  const Case cases[] = {
      {"refused", Url(FreeLoopbackPort()), TKind::Unreachable},
      {"server error", server.BaseUrl() + "error", TKind::Failed},
      {"closed without a reply", server.BaseUrl() + "close", TKind::Failed},
      {"no HTTP reply", server.BaseUrl() + "garbage", TKind::Failed},
      {"malformed URL", "ftp://127.0.0.1/", TKind::Failed},
      {"name not found", "http://no-such-host.invalid:40001/", TKind::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<THttpError> failure = FailureOf(c.url);
    ASSERT_TRUE(failure) << "the request succeeded";
    EXPECT_EQ(failure->Kind(), c.kind) << failure->what();
  }
}

TEST(HttpFailureKindTest, AConnectionNobodyAnswersEndsAtTheTimeOut) {
#ifndef __linux__
  GTEST_SKIP() << "the full queue that drops connection attempts is Linux's";
#else
  TSilentListener listener;
  const std::optional<THttpError> failure = FailureOf(Url(listener.Port()));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->Unreachable()) << failure->what();
  EXPECT_NE(std::string(failure->what()).find("within 300 ms"), std::string::npos)
      << failure->what();
#endif
}

// Without a time-out the attempt lasts until the system gives up: a host of
// the local network that does not answer is then reported unreachable.
TEST(HttpFailureKindTest, AHostThatDoesNotAnswerIsUnreachable) {
  TPrivateNetwork network(TPrivateNetwork::Links::TestLink);
  if (!network.Ready()) GTEST_SKIP() << network.Error();
  auto request = std::async(std::launch::async, []() -> std::optional<THttpError> {
    THttpClient client;
    try {
      (void)client.Get("http://192.168.0.77:40001/");
    } catch (const THttpError& e) {
      return e;
    }
    return std::nullopt;
  });
  ASSERT_EQ(request.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::optional<THttpError> failure = request.get();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->Unreachable()) << failure->what();
}

// A client without a time-out waits for a silent server as before, until
// its give-up check ends the wait; that is no failure to reach the server.
TEST(HttpFailureKindTest, WithoutATimeOutTheAttemptWaits) {
#ifndef __linux__
  GTEST_SKIP() << "the full queue that drops connection attempts is Linux's";
#else
  TSilentListener listener;
  THttpClient client;
  const auto start = std::chrono::steady_clock::now();
  client.SetGiveUpCheck(
      [start] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(2); });
  try {
    (void)client.Get(Url(listener.Port()));
    ADD_FAILURE() << "the request succeeded";
  } catch (const THttpError& e) {
    EXPECT_STREQ(e.what(), "request given up");
    EXPECT_FALSE(e.Unreachable());
  }
#endif
}

}  // namespace
