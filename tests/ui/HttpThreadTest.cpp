// Request workers against a scripted server on 127.0.0.1: results reach the
// window only from the current worker, a terminated worker touches nothing,
// and a worker that outlives the window touches no freed memory.
#include <QGuiApplication>
#include <atomic>

#include "server/HttpThread.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"

namespace {

using std::chrono::milliseconds;

struct Outcome {
  std::atomic<bool> completed{false};
  std::atomic<bool> completedTerminated{false};
  std::atomic<bool> destroyed{false};
};

// A worker that shows its reply as the rows of ListBox1, as the list workers do.
class TProbeWorker : public THttpThread {
 public:
  TProbeWorker(std::unique_ptr<THttpClient> http, std::string url,
               std::shared_ptr<Outcome> outcome)
      : THttpThread(std::move(http), std::move(url)), outcome_(std::move(outcome)) {}
  ~TProbeWorker() override { outcome_->destroyed = true; }

 protected:
  void Completed() override {
    outcome_->completed = true;
    if (Terminated()) {
      outcome_->completedTerminated = true;
    } else {
      MainForm->Controls()->ListBox1->Assign({FResponse});
      EndRequest();
    }
    ReleaseHTTP();
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

class HttpThreadTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings("[System]\r\nHost=\r\n");  // nothing is requested at start-up
    Start();
  }

  // The calling order of every handler that starts a request.
  std::shared_ptr<Outcome> StartRequest(const std::string& url) {
    form_->FHttpThread.Terminate();
    TMainForm::SetHourglass(true);
    form_->SetStatusText("busy");
    auto outcome = std::make_shared<Outcome>();
    form_->FHttpThread = StartThread(new TProbeWorker(form_->CreateHTTP(), url, outcome));
    return outcome;
  }

  static bool Hourglass() { return QGuiApplication::overrideCursor() != nullptr; }
  QString Rows() const {
    QStringList rows;
    for (int i = 0; i < C().ListBox1->Count(); ++i) rows << QString::fromStdString(std::string(C().ListBox1->Item(i)));
    return rows.join('|');
  }
};

TEST_F(HttpThreadTest, UnreachableServerEndsWithEmptyResultAndNoBusyState) {
  uint16_t closedPort;
  {
    TScriptedServer gone;
    closedPort = gone.Port();
  }
  auto outcome = StartRequest("http://127.0.0.1:" + std::to_string(closedPort) + "/Stop");
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
  EXPECT_FALSE(outcome->completedTerminated);
  EXPECT_EQ(Rows(), "");
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(form_->StatusText(), "");
  EXPECT_FALSE(form_->FHttpThread);
}

TEST_F(HttpThreadTest, OnlyTheLaterOfTwoOverlappingRequestsReachesTheWindow) {
  for (const bool firstAnswersLast : {true, false}) {
    SCOPED_TRACE(firstAnswersLast ? "first replies last" : "first replies first");
    TScriptedServer first, second;
    auto a = TScriptedServer::Action::Ok("first");
    auto b = TScriptedServer::Action::Ok("second");
    (firstAnswersLast ? a : b).delay = milliseconds(400);
    first.Enqueue(a);
    second.Enqueue(b);
    auto one = StartRequest(first.BaseUrl() + "GetQualityList");
    ASSERT_TRUE(first.WaitForRequests(1));  // the first is under way, not just made
    auto two = StartRequest(second.BaseUrl() + "GetQualityList");
    // The busy state lasts until the current worker completes.
    ASSERT_TRUE(WaitUntil([&] { return one->destroyed || two->destroyed; }));
    if (!two->destroyed) {
      EXPECT_TRUE(Hourglass());
      EXPECT_EQ(form_->StatusText(), "busy");
    }
    ASSERT_TRUE(WaitUntil([&] { return one->destroyed && two->destroyed; }));
    EXPECT_TRUE(one->completedTerminated);
    EXPECT_FALSE(two->completedTerminated);
    EXPECT_EQ(Rows(), "second");
    EXPECT_FALSE(Hourglass());
    EXPECT_EQ(form_->StatusText(), "");
    EXPECT_FALSE(form_->FHttpThread);
  }
}

TEST_F(HttpThreadTest, WorkerTerminatedBeforeItsThreadBeginsMakesNoRequest) {
  TScriptedServer server;
  server.Enqueue(TScriptedServer::Action::Ok("never"));
  auto outcome = std::make_shared<Outcome>();
  auto* worker = new TProbeWorker(form_->CreateHTTP(), server.BaseUrl() + "Stop", outcome);
  worker->Terminate();
  worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
  Pump(milliseconds(100));
  EXPECT_FALSE(outcome->completed);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpThreadTest, CredentialsOnlyWhenBothAreSet) {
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
    TScriptedServer server;
    server.Enqueue(TScriptedServer::Action::Ok("x"));
    C().Edit4->setText(c.user);
    C().Edit5->setText(c.password);
    auto outcome = StartRequest(server.BaseUrl() + "GetQualityList");
    ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0].bytes;
    if (c.authorization) {
      EXPECT_NE(request.find(c.authorization), std::string::npos) << request;
    } else {
      EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    }
  }
}

TEST_F(HttpThreadTest, WindowDestroyedWhileAWorkerWaits) {
  TScriptedServer server;
  auto reply = TScriptedServer::Action::Ok("late");
  reply.delay = milliseconds(300);
  server.Enqueue(reply);
  auto outcome = StartRequest(server.BaseUrl() + "GetFileList?dir=-1");
  ASSERT_TRUE(server.WaitForRequests(1));
  Stop();  // shutdown terminates the worker; the window is gone
  ASSERT_TRUE(WaitUntil([&] { return outcome->destroyed.load(); }));
  EXPECT_TRUE(outcome->completedTerminated);
}

TEST_F(HttpThreadTest, NextRequestWorksAfterTheCurrentOneWasTerminatedWithoutReplacement) {
  TScriptedServer server;
  auto slow = TScriptedServer::Action::Ok("old");
  slow.delay = milliseconds(200);
  server.Enqueue(slow);
  server.Enqueue(TScriptedServer::Action::Ok("new"));
  auto first = StartRequest(server.BaseUrl() + "GetQualityList");
  ASSERT_TRUE(server.WaitForRequests(1));
  form_->FHttpThread.Terminate();  // as a page change to a page with nothing to load
  form_->FHttpThread = {};
  ASSERT_TRUE(WaitUntil([&] { return first->destroyed.load(); }));
  EXPECT_EQ(form_->StatusText(), "busy") << "a terminated worker leaves the busy state";
  auto second = StartRequest(server.BaseUrl() + "GetQualityList");
  ASSERT_TRUE(WaitUntil([&] { return second->destroyed.load(); }));
  EXPECT_EQ(Rows(), "new");
  EXPECT_FALSE(Hourglass());
}

}  // namespace
