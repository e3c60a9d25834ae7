// Page changes and the settings page against a scripted server: which page
// fetches what and when, the port box, the quality box and "接続".
#include <QTabBar>
#include <QTest>

#include "app/CredentialStore.h"
#include "support/Thread.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"
#include "widgets/ListBox.h"

namespace {

using Action = TScriptedServer::Action;
using std::chrono::milliseconds;

// Drives the real window through its controls and handlers, and checks the requests that reach a
// local server along with the window's own state.
class NavigationTest : public MainFormTest {
 protected:
  // The base set-up comes first: it checks the temporary folder into which DoNothingPlayer then
  // writes its script.
  void SetUp() override {
    MainFormTest::SetUp();
    player_ = DoNothingPlayer();
    server_.AnswerByTarget();
  }

  // `extra` lands after the generated entries of the same section. A test passing "Host=\r\n"
  // therefore gives Host twice, and relies on the later, empty one winning over 127.0.0.1.
  TMainForm& StartOn(int page, const std::string& extra = "") {
    WriteServerSettings("127.0.0.1", server_.Port(), player_, page, 0, extra);
    return Start();
  }

  // The user picks a tab.
  void ShowPage(int index) { C().PageControl1->setCurrentIndex(index); }

  QStringList Qualities() const {
    QStringList items;
    for (int i = 0; i < C().ComboBox1->count(); ++i) items << C().ComboBox1->itemText(i);
    return items;
  }

  // Outlives the window: the base TearDown resets form_ before the fixture's members are
  // destroyed.
  TScriptedServer server_;
  std::string player_;
};

TEST_F(NavigationTest, FilePageFetchesOnlyWhileMarkedForReload) {
  // A form feed separates the rows of a reply, so this one gives three.
  server_.Serve("/GetFileList?dir=-1", Action::Ok("..\f/sub\fvideo.ts"));
  TMainForm& f = StartOn(0);
  EXPECT_EQ(f.Session().status.Text(), "ファイル一覧の取得中");
  EXPECT_TRUE(Hourglass());
  WaitIdle();
  EXPECT_EQ(Rows(C().ListBox1), "..|/sub|video.ts");
  EXPECT_EQ(f.Session().status.Text(), "");
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(f.Session().browsing.ReloadFlags() & kReloadFileList, 0u);

  ShowPage(4);
  WaitIdle();
  ShowPage(0);
  // Pumping gives an unwanted request time to reach the server; waiting for idle would return at
  // once if none had started yet.
  Pump(milliseconds(100));
  EXPECT_EQ(server_.Count("/GetFileList?dir=-1"), 1) << "the second visit fetches nothing";
  EXPECT_EQ(Rows(C().ListBox1), "..|/sub|video.ts");
}

// The first page's list is asked for before the window is built; with a
// login set it still leaves with the password from the credential store, and
// its rows come into the list made after it.
TEST_F(NavigationTest, TheFirstListLeavesWithTheStoredLogin) {
  if (!StoreWorks()) GTEST_SKIP() << "no credential store here (./run test provides one)";
  // Stored under service_, the same name Start hands to the window.
  ASSERT_TRUE(TCredentialStore(service_).Write("secret").Ok());
  server_.Serve("/GetFileList?dir=-1", Action::Ok("a.ts\fb.ts"));
  server_.Serve("/GetChannelList?space=1", Action::Ok("BS1\fBS2"));
  struct Case {
    int page;
    const char* user;  // the Username entry
    const char* target;
    // A pointer to member, since the table is built before any window exists and each case makes a
    // new one. It is applied to the current window's controls when the rows are compared.
    TListBox* Ui::TMainForm::*list;
    const char* authorization;  // the header expected; null: none
  };
  const Case cases[] = {
      {0, "user", "/GetFileList?dir=-1", &Ui::TMainForm::ListBox1,
       "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"},
      {2, "user", "/GetChannelList?space=1", &Ui::TMainForm::ListBox3,
       "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"},
      {0, "", "/GetFileList?dir=-1", &Ui::TMainForm::ListBox1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("page ") + std::to_string(c.page) + " user '" + c.user + "'");
    // The server keeps counting across the cases and the file list is asked for in two of them, so
    // each case compares with its own starting count.
    const int before = server_.Count(c.target);
    TMainForm& f = StartOn(c.page, "Username=" + std::string(c.user) + "\r\n");
    // Holds for the empty user name too: the password is loaded all the same, and only the
    // Authorization header is left out.
    EXPECT_EQ(f.Session().server.password, "secret");
    WaitIdle();
    ASSERT_EQ(server_.Count(c.target), before + 1);
    const std::string request = server_.Requests().back().bytes;
    if (c.authorization) {
      EXPECT_NE(request.find(c.authorization), std::string::npos) << request;
    } else {
      EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    }
    EXPECT_EQ(Rows(C().*c.list), c.page == 0 ? "a.ts|b.ts" : "BS1|BS2");
    EXPECT_EQ(f.Session().status.Text(), "");
    // Without this, Start would build the next window before the assignment to form_ destroyed the
    // old one, and both would be alive on the same settings file.
    Stop();
  }
}

TEST_F(NavigationTest, LeavingTheFilePageDuringItsListingFetchesAgainLater) {
  // The delay keeps the listing unanswered while the test changes the page.
  Action slow = Action::Ok("late.ts");
  slow.delay = milliseconds(300);
  server_.Serve("/GetFileList?dir=-1", slow);
  TMainForm& f = StartOn(0);
  // Terminates the listing (which may not even have been sent yet) and
  // fetches the BS channels.
  ShowPage(2);
  ASSERT_TRUE(WaitUntil([&] { return server_.Count("/GetChannelList?space=1") == 1; }));
  // Longer than the 300 ms delay, so a reply to the abandoned listing would have come in by now;
  // the list must still be empty.
  Pump(milliseconds(500));
  EXPECT_EQ(C().ListBox1->Count(), 0);
  // The bit stays set because no listing was completed, and this is what makes the return to the
  // page fetch again.
  EXPECT_NE(f.Session().browsing.ReloadFlags() & kReloadFileList, 0u);
  server_.Serve("/GetFileList?dir=-1", Action::Ok("now.ts"));
  // May be 0 or 1, depending on whether the abandoned request got out before it was terminated.
  // Only the increase by one is certain.
  const int before = server_.Count("/GetFileList?dir=-1");
  ShowPage(0);
  WaitIdle();
  EXPECT_EQ(server_.Count("/GetFileList?dir=-1"), before + 1);
  EXPECT_EQ(Rows(C().ListBox1), "now.ts");
}

TEST_F(NavigationTest, ChannelPagesFetchOnEveryVisit) {
  server_.Serve("/GetChannelList?space=1", Action::Ok("BS1\fBS<BR>Premium"));
  TMainForm& f = StartOn(2);
  EXPECT_EQ(f.Session().status.Text(), "チャンネル一覧の取得中");
  WaitIdle();
  // A "<BR>" inside a name becomes a line break within its row, so the reply still gives two rows.
  EXPECT_EQ(Rows(C().ListBox3), "BS1|BS\r\nPremium");
  ShowPage(3);
  WaitIdle();
  ShowPage(2);
  // Checked before any waiting: the page change itself empties the list, so old rows are not shown
  // while the new request runs.
  EXPECT_EQ(C().ListBox3->Count(), 0) << "emptied at once";
  WaitIdle();
  EXPECT_EQ(server_.Count("/GetChannelList?space=1"), 2);
  EXPECT_EQ(server_.Count("/GetChannelList?space=2"), 1);
  EXPECT_EQ(Rows(C().ListBox3), "BS1|BS\r\nPremium");
}

// A request the system gives no thread for is not left under way: no
// hourglass, no status text, and the next visit asks again.
TEST_F(NavigationTest, ARequestWithoutAThreadLeavesNothingBusy) {
  TMainForm& f = StartOn(2);
  // The start page's own request has to be finished first, so that the failing launch is the one
  // made for page 3.
  WaitIdle();
  ThreadTesting::FailNextLaunch();
  ShowPage(3);
  EXPECT_FALSE(f.Session().requests.Busy());
  EXPECT_FALSE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "");
  EXPECT_EQ(server_.Count("/GetChannelList?space=2"), 0);
  // Page 3 is still the current one, so it has to be left before picking it counts as a page
  // change.
  ShowPage(2);
  ShowPage(3);
  WaitIdle();
  EXPECT_EQ(server_.Count("/GetChannelList?space=2"), 1);
}

TEST_F(NavigationTest, NoPageFetchesNothingUntilATabIsPicked) {
  // If this listing were answered, the window could already be idle when Busy() is checked at the
  // end.
  Action never = Action::Hang();
  server_.Serve("/GetFileList?dir=-1", never);
  // An index for which the window has no page, so it opens with kNoPage and has nothing to fetch.
  TMainForm& f = StartOn(7);
  Pump(milliseconds(100));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), kNoPage);
  // The tab bar still marks a tab as current; a click on it shows its page.
  QTabBar* tabs = C().PageControl1->tabBar();
  // The clicked tab is already the current one, so QTabBar reports no change of index; the page
  // has to open on the click itself.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tabs->currentIndex()).center());
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), tabs->currentIndex());
  ASSERT_TRUE(server_.WaitForRequests(1));
  EXPECT_TRUE(f.Session().requests.Busy());
}

TEST_F(NavigationTest, NewServerSettingsFetchNothingAtOnce) {
  struct Case {
    const char* box;
    std::function<void(Ui::TMainForm&, uint16_t)> change;
    std::string hostHeader;  // what the new server is asked as
  };
  // A second server, so that requests made with the new settings can be told from those sent to
  // server_ at start-up.
  TScriptedServer other;
  const Case cases[] = {
      {"port", [](Ui::TMainForm& c, uint16_t port) { c.Edit2->setText(QString("%1,9").arg(port)); },
       "Host: 127.0.0.1:" + std::to_string(other.Port())},
      {"host",
       [](Ui::TMainForm& c, uint16_t port) {
         // The port has to change here too, or the new host name would still lead to the port of
         // server_. The 9 after the comma is the VLC port, which plays no part.
         c.Edit2->setText(QString("%1,9").arg(port));
         c.Edit1->setText("localhost");
       },
       "Host: localhost:" + std::to_string(other.Port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    TMainForm& f = StartOn(0);
    WaitIdle();
    // Visiting the settings page loads the quality list as well, so both lists are up to date
    // before the change and the two reload bits seen afterwards come from it.
    ShowPage(4);
    WaitIdle();
    const size_t before = other.Requests().size();
    c.change(C(), other.Port());
    Pump(milliseconds(100));
    EXPECT_EQ(other.Requests().size(), before) << "nothing is fetched at once";
    EXPECT_EQ(f.Session().browsing.ReloadFlags(), kReloadFileList | kReloadQualityList);
    ShowPage(0);
    WaitIdle();
    ShowPage(4);
    WaitIdle();
    const auto requests = other.Requests();
    // One request for each list, each sent only when its page is shown again.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].Target(), "/GetFileList?dir=-1");
    EXPECT_EQ(requests[before + 1].Target(), "/GetQualityList");
    // The line end is part of the search, so that port 4000, say, is not found in 40001.
    EXPECT_NE(requests[before].bytes.find(c.hostHeader + "\r\n"), std::string::npos);
    Stop();
  }
}

TEST_F(NavigationTest, PortBox) {
  struct Case {
    const char* text;
    int32_t port, vlcPort;
  };
  // The text is split at its comma. An empty or unreadable half falls back to 40001 or 40002 by
  // itself: "3000," gives 3000 and 40002. Spaces before a number are accepted but one after it is
  // not, so "3000 ,4000" gives 40001 and 4000. Both 0x and $ mark hexadecimal, making "0x10,$20"
  // 16 and 32. Text without exactly one comma leaves both ports as they were.
  const Case cases[] = {
      {"3000,4000", 3000, 4000},    {"3000,", 3000, 40002},      {"abc,def", 40001, 40002},
      {" 3000,  4000", 3000, 4000}, {"3000 ,4000", 40001, 4000}, {"0x10,$20", 16, 32},
      {"40001", 1111, 2222},        {"1,2,3", 1111, 2222},       {"", 1111, 2222},
  };
  TMainForm& f = StartOn(4, "Host=\r\n");  // an empty host: nothing is fetched
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Puts both ports at known values, which the last three cases must keep. This edit sets the
    // reload bits itself, so they are cleared before the text under test goes in.
    C().Edit2->setText("1111,2222");
    f.Session().browsing.MarkLoaded(kReloadServerLists);
    C().Edit2->setText(c.text);
    EXPECT_EQ(f.Session().server.port, c.port);
    EXPECT_EQ(f.Session().server.vlcPort, c.vlcPort);
    EXPECT_EQ(f.Session().server.BaseURL(), "http://:" + std::to_string(c.port) + "/");
    // Expected even where the ports stay at 1111 and 2222: a changed text is enough to mark both
    // lists.
    EXPECT_EQ(f.Session().browsing.ReloadFlags(), kReloadFileList | kReloadQualityList);
  }
  // Neither the player path nor an unchanged text sets a bit.
  f.Session().browsing.MarkLoaded(kReloadServerLists);
  C().Edit3->setText("/usr/bin/vlc");
  C().Edit2->setText(C().Edit2->text());
  EXPECT_EQ(f.Session().browsing.ReloadFlags(), 0u);
  EXPECT_EQ(f.Session().server.vlcPath, "/usr/bin/vlc");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(NavigationTest, QualityListBringsTheQualityIntoRange) {
  struct Case {
    const char* stored;
    std::string reply;
    int32_t quality;
    int selected;
  };
  // With three entries the valid indexes are 0 to 2, so 5 and -1 both become 0 while 2 is kept. An
  // empty reply leaves nothing to select, and the stored 1 becomes -1.
  const Case cases[] = {
      {"5", "low\fmid\fhigh", 0, 0},
      {"-1", "low\fmid\fhigh", 0, 0},
      {"2", "low\fmid\fhigh", 2, 2},
      {"1", "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Quality=") + c.stored + " reply=" + c.reply);
    // Set before the window starts, because opening on the settings page asks for the list at
    // once.
    server_.Serve("/GetQualityList", Action::Ok(c.reply));
    TMainForm& f = StartOn(4, std::string("Quality=") + c.stored + "\r\n");
    EXPECT_EQ(f.Session().status.Text(), "設定情報の取得中");
    EXPECT_FALSE(Hourglass()) << "the settings page keeps the arrow";
    WaitIdle();
    EXPECT_EQ(f.Session().server.quality, c.quality);
    EXPECT_EQ(C().ComboBox1->currentIndex(), c.selected);
    EXPECT_EQ(C().ComboBox1->count(), c.reply.empty() ? 0 : 3);
    EXPECT_EQ(f.Session().browsing.ReloadFlags() & kReloadQualityList, 0u);
    Stop();
  }
}

TEST_F(NavigationTest, UsersQualityPickSetsTheQuality) {
  server_.Serve("/GetQualityList", Action::Ok("low\fmid\fhigh"));
  TMainForm& f = StartOn(4);
  WaitIdle();
  C().ComboBox1->setCurrentIndex(2);  // the program's selection changes nothing
  EXPECT_EQ(f.Session().server.quality, 0);
  C().ComboBox1->setCurrentIndex(1);  // as the user's pick
  // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so the
  // test emits it by hand.
  emit C().ComboBox1->activated(1);
  EXPECT_EQ(f.Session().server.quality, 1);
}

TEST_F(NavigationTest, ConnectTwiceShowsOnlyTheSecondReply) {
  server_.Serve("/GetQualityList", Action::Ok("one"));
  // The empty host keeps start-up from fetching, so the first request the server sees is the one
  // from the button.
  TMainForm& f = StartOn(4, "Host=\r\n");
  C().Edit1->setText("127.0.0.1");
  Action slow = Action::Ok("slow1\fslow2");
  slow.delay = milliseconds(400);
  server_.Serve("/GetQualityList", slow);
  C().Button2->click();
  EXPECT_TRUE(Hourglass());
  EXPECT_EQ(f.Session().status.Text(), "") << "the button sets no status text";
  // The slow request must have reached the server before its scripted reply is replaced, or the
  // first click could be answered with "fast" as well.
  ASSERT_TRUE(server_.WaitForRequests(1));
  server_.Serve("/GetQualityList", Action::Ok("fast"));
  C().Button2->click();
  WaitIdle();
  EXPECT_EQ(Qualities(), QStringList{"fast"});
  // Outlasts the 400 ms delay of the first reply.
  Pump(milliseconds(600));  // the first reply arrives and is dropped
  EXPECT_EQ(Qualities(), QStringList{"fast"});
  EXPECT_FALSE(Hourglass());
}

TEST_F(NavigationTest, ConnectWithAnEmptyHostStillAsksAndEmptiesTheBox) {
  TMainForm& f = StartOn(4, "Host=\r\n");
  // Put in by hand, as nothing is fetched at start-up with an empty host; it shows that the failed
  // request clears the box.
  C().ComboBox1->addItems({"old"});
  C().Button2->click();
  WaitIdle();
  EXPECT_EQ(C().ComboBox1->count(), 0);
  EXPECT_EQ(f.Session().server.quality, -1);
}

TEST_F(NavigationTest, OpeningADirectorySendsItsRowIndex) {
  // Counted from 0, row 2 is "C:", and "dir=2" is the request expected for it.
  server_.Serve("/GetFileList?dir=-1", Action::Ok("..\f/sub\fC:\fvideo.ts"));
  server_.Serve("/GetFileList?dir=2", Action::Ok("..\fdeep.ts"));
  TMainForm& f = StartOn(0);
  WaitIdle();
  EXPECT_FALSE(f.Session().closing.Streaming());

  // No row selected: nothing at all happens.
  f.Session().requests.Terminate();
  f.ListBox1Click();
  EXPECT_FALSE(Hourglass());
  EXPECT_FALSE(f.Session().closing.Streaming());

  C().ListBox1->SetItemIndex(2);
  f.ListBox1Click();
  EXPECT_TRUE(f.Session().closing.Streaming())
      << "browsing counts as streaming for the closing handshake";
  EXPECT_EQ(f.Session().status.Text(), "ファイル一覧の取得中");
  EXPECT_EQ(Rows(C().ListBox1), "..|/sub|C:|video.ts") << "rows stay until the reply";
  WaitIdle();
  EXPECT_EQ(Rows(C().ListBox1), "..|deep.ts");
  // The old selection must not carry over: index 2 would lie past the end of the new two-row list.
  EXPECT_EQ(C().ListBox1->ItemIndex(), -1);
  EXPECT_EQ(f.Session().status.Text(), "");
  EXPECT_EQ(f.Session().browsing.ReloadFlags() & kReloadFileList, 0u);
}

TEST_F(NavigationTest, FailedListingEmptiesTheListAndIsNotFetchedAgain) {
  // The redirect stands for a reply that is no listing; the list stays empty.
  server_.Serve("/GetFileList?dir=-1", Action::Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\n"
                                                     "Content-Length: 0\r\n\r\n"));
  TMainForm& f = StartOn(0);
  WaitIdle();
  EXPECT_EQ(C().ListBox1->Count(), 0);
  // Cleared in spite of the failure, unlike when the listing is abandoned by leaving the page, so
  // coming back sends no second request.
  EXPECT_EQ(f.Session().browsing.ReloadFlags() & kReloadFileList, 0u);
  ShowPage(1);
  WaitIdle();
  ShowPage(0);
  Pump(milliseconds(100));
  EXPECT_EQ(server_.Count("/GetFileList?dir=-1"), 1);
}

}  // namespace
