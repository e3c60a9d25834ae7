#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/HttpConnection.h"
#include "protocol/HttpReply.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

const char kRequest[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Whether a kept connection can be used is found out before a request is
// written, without waiting: a closed connection is never written to.
TEST(HttpConnectionTest, NoticesTheServerClosingAnIdleConnection) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("x"));
  THttpConnection connection;
  connection.Open("127.0.0.1", server.Port());
  connection.Send(kRequest);
  EXPECT_EQ(connection.Reader().Read().body, "x");
  EXPECT_TRUE(connection.IsReusable());
  EXPECT_TRUE(connection.IsReusable());  // looking takes nothing away

  server.CloseConnections();
  // The close travels to this end on its own time; it must show up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connection.IsReusable() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(connection.IsReusable());
}

TEST(HttpConnectionTest, IsNotReusableWhenTheServerSentUnaskedBytes) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("x"));
  server.Enqueue(TScriptedServer::Action::Reply("HTTP/1.1 200 OK\r\n"));  // then nothing more
  THttpConnection connection;
  connection.Open("127.0.0.1", server.Port());
  connection.Send(kRequest);
  EXPECT_EQ(connection.Reader().Read().body, "x");
  connection.Send(kRequest);
  ASSERT_TRUE(server.WaitForRequests(2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connection.IsReusable() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(connection.IsReusable());
}

TEST(HttpConnectionTest, KnowsWhereItIsConnectedTo) {
  TScriptedServer server;
  THttpConnection connection;
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_FALSE(connection.IsReusable());
  connection.Open("127.0.0.1", server.Port());
  EXPECT_TRUE(connection.IsOpenTo("127.0.0.1", server.Port()));
  EXPECT_FALSE(connection.IsOpenTo("127.0.0.1", static_cast<uint16_t>(server.Port() + 1)));
  connection.Close();
  EXPECT_FALSE(connection.IsOpen());
}

}  // namespace
