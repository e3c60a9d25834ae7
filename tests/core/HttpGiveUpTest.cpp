// The client's waits come in slices with a give-up check between them: a
// request that waits goes on while the check says no, and ends failed, its
// connection closed, soon after it says yes, wherever it is waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "protocol/HttpClient.h"
#include "protocol/HttpError.h"
#include "tests/fixtures/ScriptedServer.h"

namespace {

using Action = TScriptedServer::Action;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct TGiveUpCase {
  const char* name;
  Action action;  // what the server does with the request
};

void PrintTo(const TGiveUpCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpGiveUpTest : public ::testing::TestWithParam<TGiveUpCase> {};

TEST_P(HttpGiveUpTest, EndsTheWaitWhenTheCheckSaysSo) {
  TScriptedServer server;
  server.SetHandler([](const TScriptedServer::Request& r) {
    return r.Target() == "/wait" ? GetParam().action : Action::Ok("next");
  });
  THttpClient client;
  std::atomic<bool> giveUp{false};
  std::atomic<int> asked{0};
  client.SetGiveUpCheck([&] {
    ++asked;
    return giveUp.load();
  });

  auto request =
      std::async(std::launch::async, [&] { return client.Get(server.BaseUrl() + "wait"); });
  ASSERT_TRUE(server.WaitForRequests(1));
  // Still waiting after more than a slice: "no" lets it go on.
  EXPECT_EQ(request.wait_for(milliseconds(1500)), std::future_status::timeout);
  EXPECT_GE(asked.load(), 2);

  giveUp = true;
  ASSERT_EQ(request.wait_for(seconds(5)), std::future_status::ready) << "ends within a slice";
  try {
    (void)request.get();
    ADD_FAILURE() << "a given-up request fails";
  } catch (const THttpError& e) {
    EXPECT_STREQ(e.what(), "request given up");
  }

  // The same client goes on with a new connection.
  giveUp = false;
  EXPECT_EQ(client.Get(server.BaseUrl() + "again"), "next");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].connection, requests[0].connection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGiveUpTest,
    ::testing::Values(TGiveUpCase{"NoAnswer", Action::Hang()},
                      TGiveUpCase{"StatusLineThenNothing", Action::Stall("HTTP/1.1 200 OK\r\n")},
                      TGiveUpCase{"BodyThenNothing",
                                  Action::Stall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab")},
                      // Bytes keep coming, more often than a slice: the check is asked
                      // before every read, not only when a slice passes in silence.
                      TGiveUpCase{"DripThatNeverEnds",
                                  Action::Drip("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                                   std::string(100000, 'x'),
                                               milliseconds(100))}),
    [](const auto& info) { return std::string(info.param.name); });

// A check that never says yes changes nothing: a slow answer is waited for.
TEST(HttpGiveUpCheckTest, ThatNeverSaysYesWaitsForASlowAnswer) {
  TScriptedServer server;
  Action slow = Action::Ok("late");
  slow.delay = milliseconds(2500);
  server.Enqueue(slow);
  THttpClient client;
  std::atomic<int> asked{0};
  client.SetGiveUpCheck([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(client.Get(server.BaseUrl() + "slow"), "late");
  EXPECT_GE(asked.load(), 3) << "asked between the slices of the wait";
}

}  // namespace
