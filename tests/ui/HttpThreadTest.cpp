// Request workers against a scripted server on 127.0.0.1, reporting to a
// recording host instead of the window: results arrive only from the current
// worker, a terminated worker reports nothing, and a worker that outlives its
// host touches nothing of it.
#include <atomic>
#include <stdexcept>

#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/MainFormFixture.h"
#include "tests/ui/RecordingHost.h"
#include "workers/HttpThread.h"
#include "workers/ListingThreads.h"

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The test and its worker share this through a shared_ptr, so the flag can still be read once the
// worker is gone. It is atomic, so it does not matter which thread runs the destructor.
struct Outcome {
  std::atomic<bool> destroyed{false};
};

// A file list worker that tells when it is gone.
class TWatchedFileList : public TGetFileListThread {
 public:
  TWatchedFileList(TRecordingHost& host, const std::string& baseUrl, int32_t dir,
                   std::shared_ptr<Outcome> outcome, bool terminateAtOnce = false)
      : TGetFileListThread(host, std::make_unique<THttpClient>(), baseUrl, dir),
        outcome_(std::move(outcome)) {
    // Terminating inside the constructor means the worker is already terminated when whoever makes
    // it gets the finished object, so no thread of its own can have begun before that.
    if (terminateAtOnce) Terminate();
  }
  // This body runs before outcome_ and the base class are destroyed, so the pointer is still good
  // here, and a true flag means that the destruction has begun.
  ~TWatchedFileList() override { outcome_->destroyed = true; }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// Starts a watched worker as the host's request and returns the flag to wait on. The worker itself
// is not handed back: it may be gone at any time, so tests look at the outcome and at what the
// host recorded.
std::shared_ptr<Outcome> StartFileList(TRecordingHost& host, const std::string& baseUrl,
                                       int32_t dir = -1) {
  auto outcome = std::make_shared<Outcome>();
  // The host appears twice: it is the object that starts the request, and also the first argument
  // of the worker's constructor.
  host.StartRequest<TWatchedFileList>(host, baseUrl, dir, outcome);
  return outcome;
}

TEST(HttpThreadTest, UnreachableServerEndsWithEmptyResultAndNoBusyState) {
  uint16_t closedPort;
  {
    // The server lives only in this block. Its port number is kept, and with nothing listening
    // there any more the connection fails instead of waiting for a reply.
    TScriptedServer gone;
    closedPort = gone.Port();
  }
  TLogCapture log;
  TRecordingHost host;
  const std::string baseUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  auto outcome = StartFileList(host, baseUrl);
  // Waiting for the worker's end rather than for the first report lets the exact comparison below
  // also catch a report too many.
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
  // The host writes a listing as its name, a colon and the rows. Nothing after the colon is an
  // empty list, which is still delivered, and before the request ends.
  EXPECT_EQ(host.calls, (Strings{"FileList:", "EndRequest"}));
  EXPECT_FALSE(host.busy);
  EXPECT_FALSE(host.current);
  // The user sees an empty list: one warning says why, naming the request.
  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  // Equal lists mean that the single line is a warning and that nothing was logged at another
  // level.
  EXPECT_EQ(log.Lines(QtWarningMsg), lines);
  EXPECT_TRUE(lines[0].contains(QString::fromStdString(baseUrl + "GetFileList?dir=-1")))
      << lines[0].toStdString();
}

// A file list worker whose own work after the request fails, as measuring
// the rows could.
class TFailingFileList : public TGetFileListThread {
 public:
  TFailingFileList(TRecordingHost& host, const std::string& baseUrl)
      : TGetFileListThread(host, std::make_unique<THttpClient>(), baseUrl, -1) {}

 protected:
  // The base class fetches first, so the exception comes after a request that succeeded. It then
  // leaves this override, and the code that calls Fetch() has to catch it: an exception that
  // escapes a thread's function ends the whole program.
  void Fetch() override {
    TGetFileListThread::Fetch();
    throw std::runtime_error("the rows could not be measured");
  }
};

TEST(HttpThreadTest, FailureOfTheWorkersOwnReachesTheLogAndEndsTheRequest) {
  TScriptedServer server;
  server.Serve("/GetFileList?dir=-1", TScriptedServer::Action::Ok("a\r\n"));
  TLogCapture log;
  TRecordingHost host;
  host.StartRequest<TFailingFileList>(host, server.BaseUrl());
  // This worker has no Outcome to watch, so the end of the busy state is the sign that it is
  // through.
  ASSERT_TRUE(WaitUntil([&] { return !host.busy; }));
  // back() on an empty vector is undefined, so the test must stop here if nothing was recorded.
  ASSERT_FALSE(host.calls.empty());
  // Only the last call is checked. Whether the rows were reported before the failure is left open.
  EXPECT_EQ(host.calls.back(), "EndRequest");
  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(log.Lines(QtWarningMsg), lines);
  EXPECT_TRUE(lines[0].contains("the rows could not be measured")) << lines[0].toStdString();
}

// Runs the overlap in both orders, because a stale result can come after the newer one or before
// it, and in neither case may it be reported.
TEST(HttpThreadTest, OnlyTheLaterOfTwoOverlappingRequestsReportsItsResult) {
  for (const bool firstAnswersLast : {true, false}) {
    SCOPED_TRACE(firstAnswersLast ? "first replies last" : "first replies first");
    TScriptedServer first, second;
    // One reply is held back by 400 ms. With firstAnswersLast it is the first server's, which then
    // answers a worker already replaced; otherwise it is the second's, so the stale answer arrives
    // while the current worker still waits.
    auto a = TScriptedServer::Action::Ok("first");
    auto b = TScriptedServer::Action::Ok("second");
    (firstAnswersLast ? a : b).delay = milliseconds(400);
    first.Enqueue(a);
    second.Enqueue(b);
    TRecordingHost host;
    auto one = StartFileList(host, first.BaseUrl());
    ASSERT_TRUE(first.WaitForRequests(1));  // the first is under way, not just made
    auto two = StartFileList(host, second.BaseUrl());
    // The busy state lasts until the current worker completes.
    ASSERT_TRUE(WaitUntil([&] { return one->destroyed || two->destroyed; }));
    // If the second worker is already gone, the busy state has rightly ended and there is nothing
    // to check. If only the first is gone, its end must not have cleared the state, which belongs
    // to the second.
    if (!two->destroyed) {
      EXPECT_TRUE(host.busy);
    }
    // Both must be gone before the calls are compared, or a late report from the first worker
    // could be missed.
    ASSERT_TRUE(WaitUntil([&] { return one->destroyed && two->destroyed; }));
    EXPECT_EQ(host.calls, (Strings{"FileList:second", "EndRequest"}));
    EXPECT_FALSE(host.busy);
  }
}

TEST(HttpThreadTest, WorkerTerminatedBeforeItsThreadBeginsMakesNoRequestAndReportsNothing) {
  TScriptedServer server;
  // The reply is there so that a request made by mistake would be answered and show up as
  // "FileList:never".
  server.Enqueue(TScriptedServer::Action::Ok("never"));
  TRecordingHost host;
  auto outcome = std::make_shared<Outcome>();
  // StartThread is used directly, without the host's StartRequest, and the final true makes the
  // constructor call Terminate().
  StartThread<TWatchedFileList>(host, server.BaseUrl(), -1, outcome, true);
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
  // Gives a report still queued for this thread the time to arrive, so that the empty list of
  // calls means something.
  Pump(milliseconds(100));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpThreadTest, WorkerThatOutlivesItsHostTouchesNothingOfIt) {
  TScriptedServer server;
  auto reply = TScriptedServer::Action::Ok("late");
  // The delay keeps the worker waiting for its reply while the host is destroyed.
  reply.delay = milliseconds(300);
  server.Enqueue(reply);
  // Declared outside the block, since it is read after the host is gone.
  auto outcome = std::make_shared<Outcome>();
  {
    auto host = std::make_unique<TRecordingHost>();
    host->StartRequest<TWatchedFileList>(*host, server.BaseUrl(), -1, outcome);
    // Once the server has the request, the termination below hits a worker in the middle of its
    // work and not one that has yet to begin.
    ASSERT_TRUE(server.WaitForRequests(1));
    host->current.Terminate();  // what the window does as it goes
  }                             // the host is gone; AddressSanitizer sees any touch of it
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
}

TEST(HttpThreadTest, NextRequestWorksAfterTheCurrentOneWasTerminatedWithoutReplacement) {
  TScriptedServer server;
  auto slow = TScriptedServer::Action::Ok("old");
  slow.delay = milliseconds(200);
  // Replies are handed out in the order they are queued: the terminated worker's request takes
  // "old" and the next one "new".
  server.Enqueue(slow);
  server.Enqueue(TScriptedServer::Action::Ok("new"));
  TRecordingHost host;
  auto first = StartFileList(host, server.BaseUrl());
  ASSERT_TRUE(server.WaitForRequests(1));
  host.current.Terminate();  // as a page change to a page with nothing to load
  // Leaves the host without a current worker, so no newer request is there to end the busy state.
  host.current = {};
  ASSERT_TRUE(WaitUntil([&] { return first->destroyed.load(); }));
  EXPECT_TRUE(host.busy) << "a terminated worker leaves the busy state as it is";
  EXPECT_TRUE(host.calls.empty());
  auto second = StartFileList(host, server.BaseUrl());
  ASSERT_TRUE(WaitUntil([&] { return second->destroyed.load(); }));
  // The exact list shows that "old" was never reported and that the busy state left over did not
  // hinder the new request.
  EXPECT_EQ(host.calls, (Strings{"FileList:new", "EndRequest"}));
  EXPECT_FALSE(host.busy);
}

TEST(HttpThreadTest, ListingsArriveSplitWithLineBreaksOnlyInChannelRows) {
  TScriptedServer server;
  // A form feed separates rows, and quotes keep one inside a row: the longer reply gives the two
  // rows a<br>b and c\fd, not three. The same text answers the channel and the file request, so
  // the two treatments of <br> can be compared.
  server.SetHandler([](const TScriptedServer::Request& r) {
    return TScriptedServer::Action::Ok(r.Target() == "/GetQualityList" ? "HD\fSD"
                                                                       : "a<br>b\f\"c\fd\"");
  });
  TRecordingHost host;
  host.StartRequest<TGetChannelListThread>(host, std::make_unique<THttpClient>(), server.BaseUrl(),
                                           2);
  // Each request must end before the next starts, or the next would replace it. StartRequest has
  // to set busy before it returns, as this wait would otherwise be over at once.
  ASSERT_TRUE(WaitUntil([&] { return !host.busy; }));
  host.StartRequest<TGetFileListThread>(host, std::make_unique<THttpClient>(), server.BaseUrl(), 3);
  ASSERT_TRUE(WaitUntil([&] { return !host.busy; }));
  host.StartRequest<TGetSettingInfoThread>(host, std::make_unique<THttpClient>(), server.BaseUrl());
  ASSERT_TRUE(WaitUntil([&] { return !host.busy; }));
  // The recording host joins rows with "|". Only the channel list has its <br> turned into a line
  // break; the file list keeps it as received.
  EXPECT_EQ(host.calls, (Strings{"ChannelList2:a\r\nb|c\fd", "EndRequest", "FileList:a<br>b|c\fd",
                                 "EndRequest", "QualityList:HD|SD", "EndRequest"}));
  // The size is asserted first because the lines below index the requests.
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[0].Target(), "/GetChannelList?space=2");
  EXPECT_EQ(server.Requests()[1].Target(), "/GetFileList?dir=3");
  EXPECT_EQ(server.Requests()[2].Target(), "/GetQualityList");
}

// CreateHTTP is the window's: it sets credentials only when both are typed.
class HttpThreadCreateTest : public MainFormTest {};

TEST_F(HttpThreadCreateTest, CredentialsOnlyWhenBothAreSet) {
  WriteSettings("[System]\r\nHost=\r\n");  // nothing is requested at start-up
  Start();
  struct Case {
    const char* user;
    const char* password;
    const char* authorization;  // null: none sent
  };
  const Case cases[] = {
      {"user", "", nullptr},
      {"", "secret", nullptr},
      {"user", "secret", "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    // A new server for each case, so that its only request is the one made here.
    TScriptedServer server;
    server.Enqueue(TScriptedServer::Action::Ok("x"));
    // The text is only put into the boxes, with no saving or connecting between, so CreateHTTP()
    // has to read them as they are now.
    C().Edit4->setText(c.user);
    C().Edit5->setText(c.password);
    (void)S().server.CreateHTTP()->Get(server.BaseUrl() + "GetQualityList");
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0].bytes;
    if (c.authorization) {
      EXPECT_NE(request.find(c.authorization), std::string::npos) << request;
    } else {
      // Looks for the bare header name, so credentials of any scheme would fail the case.
      EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    }
  }
}

}  // namespace
