// Waking a sleeping server and waiting for it, through the real window. Each
// test runs in a network namespace of its own with a server that listens only
// once the Wake-on-LAN packet of its MAC address has reached it (or never,
// when it waits for another address); until then its port refuses.
#include <QTest>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Thread.h"
#include "tests/fixtures/HeldNameServer.h"
#include "tests/fixtures/PrivateNetwork.h"
#include "tests/fixtures/SleepingServer.h"
#include "tests/ui/MainFormFixture.h"
#include "tests/ui/ProcessCounts.h"

namespace {

using Action = TScriptedServer::Action;
using Strings = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kMac("\x00\x11\x22\x33\x44\x55", 6);
const std::string kOtherMac("\x00\x11\x22\x33\x44\x66", 6);
constexpr uint16_t kPort = 40001;
constexpr uint16_t kWolPort = 47009;
// The server's address on the namespace's test link; broadcasts come back.
constexpr const char* kHost = "192.168.0.1";
const QString kWaitingText = QStringLiteral("サーバーの起動を待っています… ");

std::map<std::string, Action> Replies() {
  return {{"/GetChannelList?space=0", Action::Ok("NHK\fEテレ")},
          {"/GetChannelList?space=1", Action::Ok("BS1")},
          {"/GetFileList?dir=-1", Action::Ok("/sub\fa.ts\fb.ts")},
          {"/GetFileList?dir=0", Action::Ok("..\fc.ts")},
          {"/GetFileLength?file=1", Action::Ok("3600")}};
}

class WakeWaitTest : public MainFormTest {
 public:
  // The user picks row `row` of `list`.
  void PickRow(TListBox* list, int row) {
    list->SetItemIndex(row);
    if (list == C().ListBox1) {
      S().PickFileRow(*list, false);
    } else {
      form_->ListBox2Click(list);
    }
  }
  // The user presses Esc in the window, the channel list in focus.
  void PressEscape() {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    C().ListBox2->setFocus();
    QTest::keyClick(C().ListBox2, Qt::Key_Escape);
  }
  [[nodiscard]] Ui::TMainForm& Controls() const { return C(); }
  [[nodiscard]] TSession& Session() const { return S(); }

 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    player_ = DoNothingPlayer();
    wakeTimes_ = {seconds(20), milliseconds(200), milliseconds(300)};
    idleWait_ = seconds(20);
  }
  void TearDown() override {
    MainFormTest::TearDown();
    // After the window, whose threads may still use them.
    server_.reset();
    network_.reset();
  }

  // A namespace of its own with the sleeping server waking for `mac`.
  bool EnterWithServer(std::string& why, const std::string& mac = kMac) {
    network_ = std::make_unique<TPrivateNetwork>(TPrivateNetwork::Links::TestLink);
    why = network_->Error();
    if (!network_->Ready()) return false;
    server_ = std::make_unique<TSleepingServer>(mac, kHost, kPort, kWolPort, Replies());
    why = server_->Error();
    return why.empty();
  }

  // The window on `page`, with the server's MAC address set and `extra`
  // entries after the settings.
  TMainForm& StartOn(int page, const std::string& mac = "00-11-22-33-44-55",
                     const std::string& extra = "") {
    WriteServerSettings(kHost, kPort, player_, page, 0,
                        "MACAddress=" + mac + "\r\nBroadcast=1\r\nWOLPort=" +
                            std::to_string(kWolPort) + "\r\n" + extra);
    return Start();
  }

  [[nodiscard]] bool WaitShown() const { return S().status.Text().startsWith(kWaitingText); }
  [[nodiscard]] bool Waiting() const { return S().wake.Waiting(); }
  // Waits until a wait has begun and shows its countdown.
  [[nodiscard]] bool WaitBegins() {
    return WaitUntil([this] { return Waiting() && WaitShown(); });
  }
  // Waits until no wait and no request runs.
  [[nodiscard]] bool AllDone() {
    return WaitUntil([this] { return !Waiting() && Idle(); }, seconds(20));
  }
  // The targets the server answered from request `from` on.
  [[nodiscard]] Strings TargetsFrom(size_t from) const {
    Strings targets;
    const auto requests = server_->Requests();
    for (size_t i = from; i < requests.size(); ++i) targets.push_back(requests[i].Target());
    return targets;
  }

  std::string player_;
  std::unique_ptr<TPrivateNetwork> network_;
  std::unique_ptr<TSleepingServer> server_;
};

#define ENTER_WITH_SERVER(mac)                           \
  do {                                                   \
    std::string why;                                     \
    if (!EnterWithServer(why, mac)) GTEST_SKIP() << why; \
  } while (0)

// --- The request that failed is made again ---------------------------------

struct RetryCase {
  const char* name;
  int page;                     // the page the window opens on
  void (*pick)(WakeWaitTest&);  // after the page's list, the server asleep again; none: none
  Strings sent;                 // what the pick sends once the server answers
};

class WakeWaitRetryTest : public WakeWaitTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(WakeWaitRetryTest, WakesTheServerAndMakesTheRequestAgain) {
  const RetryCase& c = GetParam();
  ENTER_WITH_SERVER(kMac);
  StartOn(c.page);
  TListBox* list = c.page == kPageFile ? C().ListBox1 : C().ListBox2;

  // The first list cannot reach the server: the wait counts down.
  ASSERT_TRUE(WaitBegins()) << S().status.Text().toStdString();
  EXPECT_FALSE(Hourglass()) << "the window is usable while it waits";
  ASSERT_TRUE(AllDone());
  EXPECT_EQ(Rows(list), c.page == kPageFile ? "/sub|a.ts|b.ts" : "NHK|Eテレ");
  EXPECT_EQ(S().status.Text(), "");
  EXPECT_TRUE(WaitUntil([this] { return server_->Packets() == 3; }, seconds(5)))
      << "three packets, a second apart: " << server_->Packets();
  EXPECT_EQ(TargetsFrom(0),
            Strings{c.page == kPageFile ? "/GetFileList?dir=-1" : "/GetChannelList?space=0"});
  if (!c.pick) return;

  server_->Sleep();
  const size_t before = server_->Requests().size();
  c.pick(*this);
  ASSERT_TRUE(WaitBegins()) << S().status.Text().toStdString();
  ASSERT_TRUE(AllDone());
  EXPECT_EQ(TargetsFrom(before), c.sent) << "the same row and the same offset";
  EXPECT_TRUE(WaitUntil([this] { return server_->Packets() == 6; }, seconds(5)));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

const RetryCase kRetries[] = {
    {"FirstListOfAChannelPage", 1, nullptr, {}},
    {"FirstListOfTheFilePage", kPageFile, nullptr, {}},
    {"ChannelPick",
     1,
     [](WakeWaitTest& t) { t.PickRow(t.Controls().ListBox2, 1); },
     {"/PlayTV?channel=1&quality=0"}},
    {"RecordingPick",
     kPageFile,
     [](WakeWaitTest& t) { t.PickRow(t.Controls().ListBox1, 1); },
     {"/GetFileLength?file=1", "/PlayFile?file=1&quality=0&starttime=0"}},
    {"SeekToAnOffset",
     kPageFile,
     [](WakeWaitTest& t) { t.Session().playback.PlayFile(2, 600); },
     {"/PlayFile?file=2&quality=0&starttime=600"}},
    {"FolderPick",
     kPageFile,
     [](WakeWaitTest& t) { t.PickRow(t.Controls().ListBox1, 0); },
     {"/GetFileList?dir=0"}},
};
INSTANTIATE_TEST_SUITE_P(Retries, WakeWaitRetryTest, ::testing::ValuesIn(kRetries),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A server that never wakes --------------------------------------------

// The packets go to another machine: the wait counts down to its end and
// stops, the window is usable throughout, and nothing of it is left running.
TEST_F(WakeWaitTest, AServerThatNeverWakesEndsTheWaitAfterItsTime) {
  ENTER_WITH_SERVER(kOtherMac);
  wakeTimes_.limit = milliseconds(3500);
  StartOn(1);
  ASSERT_TRUE(WaitBegins());
  QStringList shown;
  int keys = 0;
  // Meanwhile the user types in a box: each key is taken at once.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!shown.contains(S().status.Text())) shown << S().status.Text();
        if (Waiting() && keys < 20) {
          QTest::keyClick(C().Edit4, Qt::Key_A);
          ++keys;
        }
        return !Waiting();
      },
      seconds(10)));
  EXPECT_EQ(shown, (QStringList{kWaitingText + "4 s", kWaitingText + "3 s", kWaitingText + "2 s",
                                kWaitingText + "1 s", ""}));
  EXPECT_EQ(C().Edit4->text(), QString(keys, 'a'));
  EXPECT_EQ(Rows(C().ListBox2), "");
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(server_->OtherPackets(), 3);
  EXPECT_EQ(server_->Packets(), 0);
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_TRUE(WaitUntil([] { return TThread::LiveWorkers() == 0; }, seconds(5)))
      << TThread::LiveWorkers() << " workers still run";
}

// Closing the window while it waits ends the wait with it.
TEST_F(WakeWaitTest, ClosingTheWindowEndsTheWait) {
  ENTER_WITH_SERVER(kOtherMac);
  StartOn(1);
  ASSERT_TRUE(WaitBegins());
  ASSERT_GE(TThread::LiveWorkers(), 1) << "the wait's worker runs";
  form_->close();
  Stop();
  EXPECT_TRUE(WaitUntil([] { return TThread::LiveWorkers() == 0; }, seconds(5)))
      << TThread::LiveWorkers() << " workers still run";
}

// --- What calls the wait off ------------------------------------------------

struct CancelCase {
  const char* name;
  void (*act)(WakeWaitTest&);
  Strings sent;  // what reaches the server afterwards
};

class WakeWaitCancelTest : public WakeWaitTest, public ::testing::WithParamInterface<CancelCase> {};

// The server wakes at the first packet, but before the wait's first try the
// user does something else: the list the wait was for is never asked again.
TEST_P(WakeWaitCancelTest, CallsTheWaitOff) {
  const CancelCase& c = GetParam();
  ENTER_WITH_SERVER(kMac);
  wakeTimes_.interval = seconds(2);
  StartOn(1);
  ASSERT_TRUE(WaitBegins());
  c.act(*this);
  EXPECT_FALSE(WaitShown()) << S().status.Text().toStdString();
  ASSERT_TRUE(AllDone());
  Pump(milliseconds(2500));  // past the first try the wait would have made
  EXPECT_EQ(TargetsFrom(0), c.sent);
  EXPECT_FALSE(Waiting());
}

const CancelCase kCancels[] = {
    {"Escape", [](WakeWaitTest& t) { t.PressEscape(); }, {}},
    {"PageChange",
     [](WakeWaitTest& t) { t.Controls().PageControl1->setCurrentIndex(2); },
     {"/GetChannelList?space=1"}},
    {"Pick",
     [](WakeWaitTest& t) { t.Session().playback.PlayChannel(3); },
     {"/PlayTV?channel=3&quality=0"}},
};
INSTANTIATE_TEST_SUITE_P(Cancels, WakeWaitCancelTest, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A name that takes its time to look up -----------------------------------

struct LookupCase {
  const char* name;
  bool packetHost;  // the packets go to the name too (no broadcast)
  int rounds;       // the wait begun and called off this many times
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.name;
}

class WakeWaitLookupTest : public WakeWaitTest, public ::testing::WithParamInterface<LookupCase> {};

// The server's name is looked up through a name server that holds every
// query until the test answers it. Esc calls the wait off while its worker
// waits for the lookup: the worker ends at once, leaving the lookup to
// finish without it, and a wait begun and called off again and again leaves
// no more lookups behind than the one under way.
TEST_P(WakeWaitLookupTest, EscapeEndsTheWaitWhileTheNameIsLookedUp) {
  const LookupCase& c = GetParam();
  ENTER_WITH_SERVER(kMac);
  THeldNameServer names;
  if (!names.Ready()) GTEST_SKIP() << names.Error();
  if (const std::string why = names.Probe(); !why.empty()) GTEST_SKIP() << why;
  const std::string name = "sleeping-server.test";
  // Longer than the test holds a lookup: only Esc ends the wait for it.
  wakeTimes_.connect = seconds(20);
  WriteServerSettings(name, kPort, player_, kPageSettings, 0,
                      std::string("MACAddress=00-11-22-33-44-55\r\nBroadcast=") +
                          (c.packetHost ? "0" : "1") + "\r\nWOLPort=" + std::to_string(kWolPort) +
                          "\r\n");
  Start();
  int threadsAfterFirst = 0;
  for (int round = 0; round < c.rounds; ++round) {
    if (round == 0) {
      // The first list's lookup is answered; the sleeping server refuses,
      // and the wait looks the name up again, for its first packet or for
      // its first try.
      ASSERT_TRUE(names.NextQuery(seconds(10))) << "the list's lookup never came";
      names.AnswerAll(kHost);
      ASSERT_TRUE(WaitBegins()) << S().status.Text().toStdString();
      ASSERT_TRUE(names.NextQuery(seconds(10))) << "the wait never looked the name up";
    } else {
      C().Button9->click();  // its own packet is a broadcast: no lookup
      ASSERT_TRUE(WaitBegins()) << S().status.Text().toStdString();
      Pump(milliseconds(500));  // past the wait's first try, which joins the lookup under way
    }
    PressEscape();
    EXPECT_FALSE(Waiting());
    EXPECT_TRUE(WaitUntil([] { return TThread::LiveWorkers() == 0; }, seconds(2)))
        << "round " << round << ": " << TThread::LiveWorkers() << " workers still run";
    if (round == 0) threadsAfterFirst = ProcessCounts::Threads();
  }
  EXPECT_LE(ProcessCounts::Threads(), threadsAfterFirst)
      << "a wait begun again leaves no lookup of its own behind";
  names.AnswerAll(kHost);
  EXPECT_EQ(TargetsFrom(0), Strings{});
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

const LookupCase kLookups[] = {
    {"ServerNameOfATry", false, 1},
    {"ServerNameOfATryAgainAndAgain", false, 4},
    {"HostNameOfAPacket", true, 1},
};
INSTANTIATE_TEST_SUITE_P(Lookups, WakeWaitLookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

// --- When nothing waits -----------------------------------------------------

struct NoWaitCase {
  const char* name;
  const char* mac;
  const char* extra;  // entries after [System]'s
  bool answersBadly;  // a server listens and answers the list with an error
};

class WakeWaitNoWaitTest : public WakeWaitTest, public ::testing::WithParamInterface<NoWaitCase> {};

// The failed list is simply empty, as ever, and no packet goes out.
TEST_P(WakeWaitNoWaitTest, AFailedRequestGivesAnEmptyList) {
  const NoWaitCase& c = GetParam();
  ENTER_WITH_SERVER(kMac);
  std::unique_ptr<TScriptedServer> bad;
  if (c.answersBadly) {
    bad = std::make_unique<TScriptedServer>(kHost, kPort);
    bad->Serve("/GetChannelList?space=0",
               Action::Reply("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"));
  }
  StartOn(1, c.mac, c.extra);
  WaitIdle();
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(S().status.Text(), "");
  EXPECT_EQ(Rows(C().ListBox2), "");
  Pump(milliseconds(1500));
  EXPECT_EQ(server_->Packets() + server_->OtherPackets(), 0);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(S().server.connectTimeout.count(), c.answersBadly ? 300 : 0)
      << "armed, connection attempts give up after the connect time";
  if (bad) {
    EXPECT_EQ(bad->Count("/GetChannelList?space=0"), 1);
  }
}

const NoWaitCase kNoWaits[] = {
    {"NoMacAddress", "", "", false},
    {"MacAddressThatIsNone", "00-11-22-33-44", "", false},
    {"CheckBoxOff", "00-11-22-33-44-55", "[Wake]\r\nWaitForServer=0\r\n", false},
    {"ServerAnswersBadly", "00-11-22-33-44-55", "", true},
};
INSTANTIATE_TEST_SUITE_P(NoWaits, WakeWaitNoWaitTest, ::testing::ValuesIn(kNoWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The "WOL" button and the check box -----------------------------------

// The button's one packet wakes the server; its wait then loads the list of
// the page shown.
TEST_F(WakeWaitTest, TheWolButtonWaitsAndLoadsThePageList) {
  ENTER_WITH_SERVER(kMac);
  StartOn(1, "00-11-22-33-44-55", "[Wake]\r\nWaitForServer=0\r\n");
  WaitIdle();
  EXPECT_FALSE(Waiting());
  ASSERT_FALSE(C().WaitForServerBox->isChecked());
  C().WaitForServerBox->setChecked(true);
  C().Button9->click();
  EXPECT_TRUE(WaitShown()) << S().status.Text().toStdString();
  ASSERT_TRUE(AllDone());
  EXPECT_EQ(Rows(C().ListBox2), "NHK|Eテレ");
  EXPECT_EQ(server_->Packets(), 1) << "the button's own packet only";
  EXPECT_EQ(TargetsFrom(0), Strings{"/GetChannelList?space=0"});
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// The check box is kept in a section of its own; [System] stays as it was.
TEST_F(WakeWaitTest, TheCheckBoxIsKeptInTheWakeSection) {
  WriteSettings("[System]\r\nHost=\r\n");
  Start();
  EXPECT_TRUE(C().WaitForServerBox->isChecked()) << "on unless the file says otherwise";
  C().WaitForServerBox->setChecked(false);
  Stop();
  const std::string file = Settings();
  EXPECT_NE(file.find("[Wake]\r\nWaitForServer=0\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("WaitForServer"), file.rfind("WaitForServer"));
  EXPECT_LT(file.find("WOLPort="), file.find("[Wake]")) << "after [System]";
  Start();
  EXPECT_FALSE(C().WaitForServerBox->isChecked());
  EXPECT_FALSE(S().wake.Armed());
}

}  // namespace
