// The window against servers that misbehave, end to end: a real window, a
// real scripted server on 127.0.0.1. Whatever the server does, the window
// does not crash, acts on a page change at once while its worker waits (the
// next request reaches the server within 100 ms), keeps its memory bounded
// (the 16 MiB body limit holds on every path) and its next request works.
#include <QProcess>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"
#include "tests/ui/ProcessCounts.h"
#include "widgets/ListBox.h"
#include "workers/HttpThread.h"

namespace {

using Action = TScriptedServer::Action;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kMemoryBoundKiB = 100 * 1024;
constexpr auto kActedOnAtOnce = milliseconds(100);
const std::string kFaultTarget = "/GetChannelList?space=0";
const std::string kNextTarget = "/GetChannelList?space=1";

// A window whose settings name a server by address and port, with replies
// chosen by request target (an empty list for any other target).
class FaultWindowTest : public MainFormTest {
 protected:
  void TearDown() override {
    MainFormTest::TearDown();
    HttpThreadTesting::SetGiveUpAfter(THttpThread::kGiveUpAfter);
  }

  // A server that answers by request target.
  static std::unique_ptr<TScriptedServer> Serving(const std::string& address, uint16_t port) {
    auto server = std::make_unique<TScriptedServer>(address, port);
    server->AnswerByTarget();
    return server;
  }

  // Starts on the first channel page, which fetches its list at once.
  TMainForm& StartOnChannels(const std::string& host, uint16_t port) {
    // A player is set, or the window would open on the settings page.
    WriteServerSettings(host, port, DoNothingPlayer(), 1);
    return Start();
  }
  void ShowPage(int index) { C().PageControl1->setCurrentIndex(index); }
  // When the request for `target` reached the server; waits for it.
  static std::optional<std::chrono::steady_clock::time_point> Arrival(const TScriptedServer& server,
                                                                      const std::string& target) {
    std::optional<std::chrono::steady_clock::time_point> at;
    WaitUntil([&] {
      for (const auto& r : server.Requests()) {
        if (r.Target() == target) at = r.at;
      }
      return at.has_value();
    });
    return at;
  }
};

// ---- The table of faulty servers -------------------------------------------

enum class TChange {
  WhileWaiting,  // the page changes while the worker still waits
  AfterTheEnd,   // the page changes after the faulty request has ended
};

struct TFaultCase {
  const char* name;
  Action fault;  // what the server does with the first page's list
  TChange change;
  std::string rows;     // AfterTheEnd: the first page's rows then
  bool refuse = false;  // no server at all at first: the connection is refused
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Filler(std::size_t size, const std::string& unit) {
  std::string bytes;
  while (bytes.size() < size) bytes += unit;
  bytes.resize(size);
  return bytes;
}

const std::string k64KiB = Filler(64 * 1024, "row\f");
constexpr std::size_t k300MiBIn64KiB = 4800;

TFaultCase Case(const char* name, Action fault, TChange change, std::string rows = {}) {
  return TFaultCase{name, std::move(fault), change, std::move(rows)};
}

const TFaultCase kFaultCases[] = {
    TFaultCase{"Refuses", Action::Ok(""), TChange::AfterTheEnd, "", true},
    Case("AcceptsAndNeverAnswers", Action::Hang(), TChange::WhileWaiting),
    Case("SendsTheStatusLineAndStalls", Action::Stall("HTTP/1.1 200 OK\r\n"),
         TChange::WhileWaiting),
    Case("SendsHalfTheBodyAndStalls",
         Action::Stall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nch1\f"),
         TChange::WhileWaiting),
    Case("DripsAListAByteAtATime",
         Action::Drip("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nch1\fch2\fch3",
                      milliseconds(40)),
         TChange::WhileWaiting),
    Case(
        "DripsAListAByteAtATimeToItsEnd",
        Action::Drip("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nch1\fch2\fch3", milliseconds(2)),
        TChange::AfterTheEnd, "ch1|ch2|ch3"),
    Case("SendsAHeaderLineOf20MB",
         Action::Stream("HTTP/1.1 200 OK\r\nX-Filler: ", std::string(64 * 1024, 'a'), 320,
                        "\r\nContent-Length: 3\r\n\r\nch1"),
         TChange::AfterTheEnd),
    Case("AnnouncesABodyOf300MB",
         Action::Stream("HTTP/1.1 200 OK\r\nContent-Length: 314572800\r\n\r\n", k64KiB,
                        k300MiBIn64KiB),
         TChange::AfterTheEnd),
    Case("SendsABodyOf300MBToItsClose",
         Action::Stream("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", k64KiB, k300MiBIn64KiB),
         TChange::AfterTheEnd),
    Case("SendsAChunkedBodyOf300MB",
         Action::Stream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                        "10000\r\n" + k64KiB + "\r\n", k300MiBIn64KiB, "0\r\n\r\n"),
         TChange::AfterTheEnd),
    Case("SendsAGarbageStatusLine",
         Action::Reply(std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n", 16)),
         TChange::AfterTheEnd),
    Case("ClosesBeforeAnswering", Action::Close(), TChange::AfterTheEnd),
    Case(
        "ClosesMidBody",
        [] {
          Action a = Action::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nch1\fch2");
          a.closeAfter = true;
          return a;
        }(),
        TChange::AfterTheEnd, "ch1|ch2"),
    Case("SendsAChunkSizeThatIsNoNumber",
         Action::Reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nch1\r\n0\r\n\r\n"),
         TChange::AfterTheEnd),
    Case("SendsAChunkSizeBeyondAnyLimit",
         Action::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "FFFFFFFFFFFFFFFFFFFFFFFF\r\nch1\r\n0\r\n\r\n"),
         TChange::AfterTheEnd),
    Case(
        "SendsAChunkShorterThanItsSize",
        [] {
          Action a =
              Action::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nch1\fch2");
          a.closeAfter = true;
          return a;
        }(),
        TChange::AfterTheEnd, "ch1|ch2"),
    Case("Redirects",
         Action::Reply("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n"
                       "Content-Length: 3\r\n\r\nch1"),
         TChange::AfterTheEnd),
};

class FaultMatrixTest : public FaultWindowTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FaultMatrixTest, WindowStaysUsable) {
  const TFaultCase& c = GetParam();
  const bool peakKnown = ProcessCounts::ResetPeakMemory();
  const int64_t before = ProcessCounts::StatusKiB(peakKnown ? "VmHWM" : "VmRSS");

  // A refusing server is none at all: its port is taken from a server that is gone.
  const auto serve = [&c](TScriptedServer& s) {
    s.Serve(kFaultTarget, c.fault);
    s.Serve(kNextTarget, Action::Ok("BS1\fBS2"));
  };
  std::unique_ptr<TScriptedServer> server = Serving("127.0.0.1", 0);
  const uint16_t port = server->Port();
  serve(*server);
  if (c.refuse) server.reset();

  TMainForm& f = StartOnChannels("127.0.0.1", port);
  if (c.change == TChange::WhileWaiting) {
    ASSERT_TRUE(server->WaitForRequests(1));
    Pump(milliseconds(300));
    ASSERT_FALSE(Idle()) << "the worker still waits";
  } else {
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }, seconds(60))) << "the faulty request ends";
    EXPECT_EQ(Rows(C().ListBox2), c.rows);
    EXPECT_EQ(f.Session().status.Text(), "");
  }
  if (c.refuse) {
    server = Serving("127.0.0.1", port);
    serve(*server);
  }

  // The next page's request goes out at once and works.
  const auto changed = std::chrono::steady_clock::now();
  ShowPage(2);
  const auto arrived = Arrival(*server, kNextTarget);
  ASSERT_TRUE(arrived);
  EXPECT_LT(*arrived - changed, kActedOnAtOnce);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Rows(C().ListBox3), "BS1|BS2");
  EXPECT_EQ(server->Count(kFaultTarget), c.refuse ? 0 : 1) << "nothing is asked again";

  const int64_t after = ProcessCounts::StatusKiB(peakKnown ? "VmHWM" : "VmRSS");
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, kMemoryBoundKiB) << "KiB more at the peak";
}

INSTANTIATE_TEST_SUITE_P(Servers, FaultMatrixTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A hung server and many page changes -----------------------------------

using FaultMatrixHungServerTest = FaultWindowTest;

// Every page change leaves a terminated worker waiting on a server that
// never answers; each gives up after the (here shortened) give-up period,
// so threads and descriptors do not pile up, and once the server answers
// again the next page change reaches it.
TEST_F(FaultMatrixHungServerTest, ManyPageChangesLeaveNothingBehind) {
  HttpThreadTesting::SetGiveUpAfter(milliseconds(200));
  std::unique_ptr<TScriptedServer> server = Serving("127.0.0.1", 0);
  for (int space = 0; space < 3; ++space) {
    server->Serve("/GetChannelList?space=" + std::to_string(space), Action::Hang());
  }
  StartOnChannels("127.0.0.1", server->Port());
  ASSERT_TRUE(server->WaitForRequests(1));
  const int threads = ProcessCounts::Threads();
  const int descriptors = ProcessCounts::Descriptors();

  constexpr int kChanges = 300;
  int page = 1;
  for (int i = 0; i < kChanges; ++i) {
    page = page % 3 + 1;
    ShowPage(page);
    // Each worker is waiting for its reply before the next change.
    ASSERT_TRUE(server->WaitForRequests(size_t(i) + 2)) << "change " << i;
  }
  ASSERT_FALSE(Idle());

  // The last worker is current and still waits; every other one has ended.
  const bool settled = WaitUntil(
      [&] {
        return ProcessCounts::Threads() <= threads + 2 &&
               ProcessCounts::Descriptors() <= descriptors + 4;
      },
      seconds(30));
  EXPECT_TRUE(settled) << "threads " << threads << " -> " << ProcessCounts::Threads()
                       << ", descriptors " << descriptors << " -> " << ProcessCounts::Descriptors();
  EXPECT_FALSE(Idle()) << "the current worker is never given up";

  // The server answers again: the next page change reaches it.
  server->Serve("/GetChannelList?space=0", Action::Ok("GR1\fGR2"));
  server->Serve("/GetChannelList?space=1", Action::Ok("GR1\fGR2"));
  server->Serve("/GetChannelList?space=2", Action::Ok("GR1\fGR2"));
  const size_t asked = server->Requests().size();
  page = page % 3 + 1;
  ShowPage(page);
  ASSERT_TRUE(server->WaitForRequests(asked + 1));
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Rows(S().browsing.ListOfPage(page)), "GR1|GR2");
}

// The give-up is for terminated workers only: the current one waits past it.
TEST_F(FaultMatrixHungServerTest, CurrentWorkerWaitsPastTheGiveUpPeriod) {
  HttpThreadTesting::SetGiveUpAfter(milliseconds(0));
  std::unique_ptr<TScriptedServer> server = Serving("127.0.0.1", 0);
  Action late = Action::Ok("late1\flate2");
  late.delay = milliseconds(2500);  // more than two slices of waiting
  server->Serve(kFaultTarget, late);
  StartOnChannels("127.0.0.1", server->Port());
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Rows(C().ListBox2), "late1|late2");
}

// ---- A server whose machine sleeps ------------------------------------------

// The server's address is routed into a network link whose far end is down:
// what is sent there is dropped without a word, as to a machine that sleeps.
// Only inside the test command's own network namespace.
class FaultMatrixSleepingServerTest : public FaultWindowTest {
 protected:
  static constexpr const char* kAddress = "10.77.0.2";

  static bool Ip(const QStringList& args) {
    QProcess ip;
    ip.start("ip", args);
    return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
  }

  void SetUp() override {
    FaultWindowTest::SetUp();
    if (!InIsolatedNetwork()) {
      GTEST_SKIP() << "needs a network namespace of its own (run by ./run test)";
    }
    // A link with its far end down, reached through a routing table of its
    // own, so the main table (and the isolation check of other tests) stays empty.
    made_ = Ip({"link", "add", "tvsleep0", "type", "veth", "peer", "name", "tvsleep1"}) &&
            Ip({"addr", "add", "10.77.0.1/32", "dev", "tvsleep0"}) &&
            Ip({"link", "set", "tvsleep0", "up"}) &&
            Ip({"neigh", "add", kAddress, "lladdr", "02:00:00:00:77:02", "dev", "tvsleep0", "nud",
                "permanent"}) &&
            Ip({"route", "add", QString(kAddress) + "/32", "dev", "tvsleep0", "src", "10.77.0.1",
                "table", "77"}) &&
            Ip({"rule", "add", "to", QString(kAddress) + "/32", "table", "77"});
    if (!made_) {
      CleanUp();
      GTEST_SKIP() << "cannot make a network link here (needs the right to administer the "
                      "namespace's network)";
    }
  }

  void TearDown() override {
    CleanUp();
    FaultWindowTest::TearDown();
  }

  void CleanUp() {
    Ip({"addr", "del", QString(kAddress) + "/32", "dev", "lo"});
    Ip({"rule", "del", "to", QString(kAddress) + "/32", "table", "77"});
    Ip({"link", "del", "tvsleep0"});
  }

  bool made_ = false;
};

TEST_F(FaultMatrixSleepingServerTest, WindowStaysUsableAndTheServerIsReachedWhenItWakes) {
  ASSERT_TRUE(InIsolatedNetwork()) << "the main routing table stays empty";
  HttpThreadTesting::SetGiveUpAfter(milliseconds(200));
  constexpr uint16_t kPort = 40001;
  TMainForm& f = StartOnChannels(kAddress, kPort);
  Pump(milliseconds(1500));
  ASSERT_FALSE(Idle()) << "the connection attempt waits: nothing answers, nothing refuses";
  const int threads = ProcessCounts::Threads();
  const int descriptors = ProcessCounts::Descriptors();
  // Page changes while it sleeps are acted on at once, each with a new worker.
  for (int page : {2, 3, 1, 2, 3}) {
    ShowPage(page);
    EXPECT_EQ(f.Session().status.Text(), "チャンネル一覧の取得中");
    EXPECT_FALSE(Idle());
  }
  // The terminated workers give up their connection attempts.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ProcessCounts::Threads() <= threads + 2 &&
               ProcessCounts::Descriptors() <= descriptors + 4;
      },
      seconds(30)))
      << "threads " << threads << " -> " << ProcessCounts::Threads() << ", descriptors "
      << descriptors << " -> " << ProcessCounts::Descriptors();

  // The machine wakes: its address answers on this machine now.
  ASSERT_TRUE(Ip({"addr", "add", QString(kAddress) + "/32", "dev", "lo"}));
  std::unique_ptr<TScriptedServer> server = Serving(kAddress, kPort);
  server->Serve(kNextTarget, Action::Ok("BS1\fBS2"));
  const auto changed = std::chrono::steady_clock::now();
  ShowPage(2);
  const auto arrived = Arrival(*server, kNextTarget);
  ASSERT_TRUE(arrived);
  EXPECT_LT(*arrived - changed, kActedOnAtOnce);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Rows(C().ListBox3), "BS1|BS2");
}

}  // namespace
