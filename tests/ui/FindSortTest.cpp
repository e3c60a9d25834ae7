// Type to find on every list page and the File page's orders, through the
// real window against a scripted server: what the box shows and does with
// its keys, and the index each pick sends, which is always the row's place
// in the server's list.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include "support/Cp932.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/ui/MainFormFixture.h"
#include "widgets/FindBar.h"
#include "widgets/ListBox.h"

namespace {

using Action = TScriptedServer::Action;
using std::chrono::milliseconds;

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A list reply of these rows (UTF-8 here, code page 932 on the wire).
Action Reply(std::initializer_list<const char*> rows) {
  std::string body;
  for (const char* row : rows) body += (body.empty() ? "" : "\f") + ToCp932(U(row));
  return Action::Ok(body);
}

class FindSortTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    player_ = DoNothingPlayer();
    server_.AnswerByTarget({
        {"/GetFileList?dir=-1", Reply({"..", "/sub", "NHKニュース.ts", "ドラマ第10話.ts",
                                       "アニメ.ts", "ドラマ第2話.ts", "/ドラマ特集"})},
        {"/GetFileList?dir=6", Reply({"..", "第10話.ts", "第2話.ts"})},
        {"/GetChannelList?space=0", Reply({"NHK総合", "日テレ", "ＮＨＫ Ｅテレ", "テレビ朝日"})},
        {"/GetChannelList?space=1", Reply({"BS日テレ", "BS朝日", "ＮＨＫ ＢＳ"})},
        {"/GetChannelList?space=2", Reply({"ｱﾆﾏｯｸｽ", "スカチャン", "アニメシアター"})},
    });
  }

  TMainForm& StartOn(int page, const std::string& extra = "") {
    WriteServerSettings("127.0.0.1", server_.Port(), player_, page, 0, extra);
    TMainForm& f = Start();
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    WaitIdle();
    return f;
  }

  TFindBar* Bar(TListBox* list) const { return S().finding.FindBarOf(list); }

  // Characters typed into `widget`, one key each, as a keyboard types them.
  static void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
    }
  }
  // Typed in the list: the first character opens the box, which has the rest.
  void TypeIn(TListBox* list, const QString& text) {
    Type(list, text.left(1));
    Type(Bar(list), text.mid(1));
  }
  static void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(widget, key, modifiers);
  }

  // The rows shown, in their order, as UTF-8.
  static std::string Shown(const TListBox* list) {
    std::string rows;
    for (int i = 0; i < list->ShownCount(); ++i) {
      rows += (i ? "|" : "") + FromCp932(list->Item(list->IndexOfShown(i))).toStdString();
    }
    return rows;
  }
  // Waits until `list` shows `rows`; false on time-out.
  static bool Shows(const TListBox* list, const std::string& rows) {
    return WaitUntil([&] { return Shown(list) == rows; }, std::chrono::seconds(5));
  }

  // The first request sent since `before` requests, once it is there.
  std::string FirstSince(size_t before) {
    EXPECT_TRUE(server_.WaitForRequests(before + 1));
    const auto requests = server_.Requests();
    return requests.size() > before ? requests[before].Target() : "";
  }

  // The top list's recordings have lengths but アニメ.ts (its request
  // fails); in the folder, 第10話.ts has none (no number comes).
  void ServeLengths() {
    server_.Serve("/GetFileLength?file=2", Action::Ok("1800"));
    server_.Serve("/GetFileLength?file=3", Action::Ok("3600"));
    server_.Serve("/GetFileLength?file=4",
                  Action::Reply("HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n"));
    server_.Serve("/GetFileLength?file=5", Action::Ok("5400"));
    server_.Serve("/GetFileLength?file=1", Action::Ok("1:00:00"));
  }
  // The targets of the length requests so far, in the order received.
  std::vector<std::string> LengthRequests() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.Requests()) {
      if (request.Target().starts_with("/GetFileLength?")) targets.push_back(request.Target());
    }
    return targets;
  }
  // A top list of ".." and "/sub" and `recordings` recordings, each
  // recording's length request answered by `length`.
  void ServeLongList(int recordings, const Action& length) {
    std::string body = "..\f/sub";
    for (int i = 0; i < recordings; ++i) body += "\frec" + std::to_string(i) + ".ts";
    server_.Serve("/GetFileList?dir=-1", Action::Ok(body));
    for (int i = 2; i < recordings + 2; ++i) {
      server_.Serve("/GetFileLength?file=" + std::to_string(i), length);
    }
  }

  TScriptedServer server_;
  std::string player_;
};

using Strings = std::vector<std::string>;

// Each list page: a printable key typed in the list opens its box with it,
// the list shows the matches in their order with the first selected, and a
// screen reader sees the matches as the list's children.
TEST_F(FindSortTest, TypingInAnyListShowsItsMatches) {
  struct Case {
    int page;
    TListBox* Ui::TMainForm::*list;
    const char* typed;
    const char* shown;
    int selected;
  };
  const Case cases[] = {
      {0, &Ui::TMainForm::ListBox1, "どらま", "ドラマ第10話.ts|ドラマ第2話.ts|/ドラマ特集", 3},
      {1, &Ui::TMainForm::ListBox2, "nhk", "NHK総合|ＮＨＫ Ｅテレ", 0},
      {2, &Ui::TMainForm::ListBox3, "ＢＳ　朝", "BS朝日", 1},
      {3, &Ui::TMainForm::ListBox4, "あに", "ｱﾆﾏｯｸｽ|アニメシアター", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    StartOn(c.page);
    TListBox* list = C().*c.list;
    TFindBar* bar = Bar(list);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    TypeIn(list, U(c.typed));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), U(c.typed));
    ASSERT_TRUE(Shows(list, c.shown)) << Shown(list);
    EXPECT_EQ(list->ItemIndex(), c.selected);
    EXPECT_EQ(list->Count(), c.page == 0 ? 7 : c.page == 1 ? 4 : 3) << "the rows stay";
    // Just under the list.
    EXPECT_EQ(bar->parentWidget(), list->parentWidget());
    EXPECT_EQ(bar->geometry().top(), list->geometry().bottom() + 1);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    ASSERT_EQ(a->childCount(), list->ShownCount());
    EXPECT_EQ(a->child(0)->text(QAccessible::Name).toStdString(),
              std::string(c.shown).substr(0, std::string(c.shown).find('|')));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name),
              U("一覧の絞り込み"));
    Stop();
  }
}

// Up and Down move among the matches without picking; Enter picks the row
// selected, naming its index in the server's list; Esc shows every row
// again with the selection kept. Ctrl+F opens the box too.
TEST_F(FindSortTest, UpDownEnterAndEscInTheBox) {
  StartOn(0);
  TListBox* list = C().ListBox1;
  TFindBar* bar = Bar(list);
  Key(list, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->text(), "");
  Type(bar, U("ﾄﾞﾗﾏ .ts"));
  ASSERT_TRUE(Shows(list, "ドラマ第10話.ts|ドラマ第2話.ts"));
  EXPECT_EQ(list->ItemIndex(), 3);
  const size_t before = server_.Requests().size();
  Key(bar, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 5);
  Key(bar, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 5) << "the last match stays";
  Key(bar, Qt::Key_Up);
  Key(bar, Qt::Key_Up);
  EXPECT_EQ(list->ItemIndex(), 3);
  Key(bar, Qt::Key_Down);
  Pump(milliseconds(50));
  EXPECT_EQ(server_.Requests().size(), before) << "moving picks nothing";
  Key(bar, Qt::Key_Return);
  EXPECT_EQ(FirstSince(before), "/GetFileLength?file=5");
  WaitIdle();
  Key(bar, Qt::Key_Escape);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->text(), "");
  EXPECT_EQ(list->ShownCount(), 7);
  EXPECT_FALSE(list->Filtered());
  EXPECT_EQ(list->ItemIndex(), 5);
}

// The index sent for a pick among matches: the first, the last, and one
// clicked after scrolling, on the File page and a channel page.
TEST_F(FindSortTest, APickAmongMatchesSendsTheServersIndex) {
  std::string body;
  for (int i = 0; i < 400; ++i) {
    body += (i ? "\f" : "") + (i % 7 == 3 ? "match" + std::to_string(i) + ".ts"
                                          : "other" + std::to_string(i) + ".ts");
  }
  server_.Serve("/GetFileList?dir=-1", Action::Ok(body));
  server_.Serve("/GetChannelList?space=0", Action::Ok(body));
  struct Case {
    int page;
    TListBox* Ui::TMainForm::*list;
    const char* target;  // the pick's first request, less the index
    const char* suffix;
  };
  const Case cases[] = {
      {0, &Ui::TMainForm::ListBox1, "/GetFileLength?file=", ""},
      {1, &Ui::TMainForm::ListBox2, "/PlayTV?channel=", "&quality=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    StartOn(c.page);
    TListBox* list = C().*c.list;
    TypeIn(list, "MATCH");
    ASSERT_TRUE(WaitUntil([&] { return list->ShownCount() == 57; }));
    auto pick = [&](const std::function<void()>& how) {
      WaitIdle();
      const size_t before = server_.Requests().size();
      how();
      return FirstSince(before);
    };
    const std::string at = std::string(c.target);
    EXPECT_EQ(pick([&] { Key(Bar(list), Qt::Key_Enter); }), at + "3" + c.suffix);
    for (int i = 0; i < 60; ++i) Key(Bar(list), Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), 395);
    EXPECT_EQ(pick([&] { Key(Bar(list), Qt::Key_Return); }), at + "395" + c.suffix);
    list->scrollToTop();
    list->scrollTo(list->model()->index(40, 0), QAbstractItemView::PositionAtTop);
    const QRect row = list->visualRect(list->model()->index(41, 0));
    ASSERT_TRUE(list->viewport()->rect().contains(row.center()));
    EXPECT_EQ(pick([&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center()); }),
              at + std::to_string(41 * 7 + 3) + c.suffix);
    Stop();
  }
}

// A folder opened from a match, and a list fetched again on a page change,
// empty and close the box; the new rows show whole.
TEST_F(FindSortTest, AFolderOrAPageChangeEmptiesTheBox) {
  StartOn(0);
  TListBox* files = C().ListBox1;
  TypeIn(files, U("特集"));
  ASSERT_TRUE(Shows(files, "/ドラマ特集"));
  const size_t before = server_.Requests().size();
  Key(Bar(files), Qt::Key_Return);
  EXPECT_EQ(FirstSince(before), "/GetFileList?dir=6");
  ASSERT_TRUE(Shows(files, "..|第10話.ts|第2話.ts"));
  EXPECT_TRUE(Bar(files)->isHidden());
  EXPECT_EQ(Bar(files)->text(), "");
  EXPECT_FALSE(files->Filtered());

  C().PageControl1->setCurrentIndex(2);
  WaitIdle();
  TListBox* bs = C().ListBox3;
  TypeIn(bs, "bs");
  ASSERT_TRUE(Shows(bs, "BS日テレ|BS朝日|ＮＨＫ ＢＳ"));
  Type(Bar(bs), U("　日"));
  ASSERT_TRUE(Shows(bs, "BS日テレ|BS朝日"));
  EXPECT_EQ(Bar(bs)->text(), U("bs　日"));
  C().PageControl1->setCurrentIndex(3);
  WaitIdle();
  C().PageControl1->setCurrentIndex(2);
  WaitIdle();
  EXPECT_TRUE(Bar(bs)->isHidden());
  EXPECT_EQ(Bar(bs)->text(), "");
  EXPECT_EQ(Shown(bs), "BS日テレ|BS朝日|ＮＨＫ ＢＳ");
}

// An input method's composition started in the list goes on in the box,
// and what it commits is found.
TEST_F(FindSortTest, AnInputMethodTypesIntoTheBox) {
  StartOn(0);
  TListBox* files = C().ListBox1;
  EXPECT_TRUE(files->testAttribute(Qt::WA_InputMethodEnabled));
  QInputMethodEvent composing(U("あにめ"), {});
  QApplication::sendEvent(files, &composing);
  EXPECT_TRUE(Bar(files)->isVisible());
  QInputMethodEvent commit;
  commit.setCommitString(U("アニメ"));
  QApplication::sendEvent(Bar(files), &commit);
  EXPECT_EQ(Bar(files)->text(), U("アニメ"));
  ASSERT_TRUE(Shows(files, "アニメ.ts"));
}

// Each order of the File page, chosen with its key or from the list's
// menu, and a pick in it; the order holds for every folder and is kept in
// the settings file's [View] section for the next start.
TEST_F(FindSortTest, FileOrdersAndAPickInEach) {
  ServeLengths();
  TMainForm& f = StartOn(0);
  TListBox* files = C().ListBox1;
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  files->setFocus();
  auto pickShown = [&](int shown) {
    WaitIdle();
    const size_t before = server_.Requests().size();
    const QRect row = files->visualRect(files->model()->index(shown, 0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, row.center());
    return FirstSince(before);
  };
  Key(files, Qt::Key_2, Qt::ControlModifier);
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|NHKニュース.ts|アニメ.ts|ドラマ第2話.ts|ドラマ第10話.ts"));
  EXPECT_EQ(pickShown(6), "/GetFileLength?file=3");
  EXPECT_EQ(files->ItemIndex(), 3);
  Key(files, Qt::Key_3, Qt::ControlModifier);
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|ドラマ第2話.ts|ドラマ第10話.ts|NHKニュース.ts|アニメ.ts"));
  EXPECT_EQ(files->ItemIndex(), 3) << "the selection stays with its row";
  ASSERT_TRUE(WaitUntil([&] { return LengthRequests().size() == 5; }));
  EXPECT_EQ(pickShown(6), "/GetFileLength?file=4");
  Key(files, Qt::Key_1, Qt::ControlModifier);
  ASSERT_TRUE(
      Shows(files, "..|/sub|NHKニュース.ts|ドラマ第10話.ts|アニメ.ts|ドラマ第2話.ts|/ドラマ特集"));
  // The menu of a recording: starting over, then the orders.
  WaitIdle();
  const QRect row = files->visualRect(files->model()->index(4, 0));
  QTest::mouseClick(f.windowHandle(), Qt::RightButton, {},
                    files->viewport()->mapTo(&f, row.center()));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* action : menu->actions()) entries << action->text();
  EXPECT_EQ(entries.join('|'), U("最初から再生||サーバーの順|名前順|再生時間の長い順"));
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  menu->actions()[3]->trigger();
  menu->close();
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|NHKニュース.ts|アニメ.ts|ドラマ第2話.ts|ドラマ第10話.ts"));
  // A folder opened from the ordered list shows in the same order.
  EXPECT_EQ(pickShown(2), "/GetFileList?dir=6");
  ASSERT_TRUE(Shows(files, "..|第2話.ts|第10話.ts"));
  Stop();
  EXPECT_NE(Settings().find("\r\n[View]\r\nFileOrder=1\r\n"), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("[System]\r\nHost=127.0.0.1\r\n"), std::string::npos);
  Start();  // on the file as the last run left it
  ASSERT_TRUE(Shows(C().ListBox1,
                    "..|/sub|/ドラマ特集|NHKニュース.ts|アニメ.ts|ドラマ第2話.ts|ドラマ第10話.ts"));
  EXPECT_TRUE(S().finding.OrderActions()[1]->isChecked());
}

// By length, the server is asked once for each recording's length, and for
// nothing in the other orders; the longest come first, those of no known
// length (a failed request, no number) last in the server's order, folders
// above and ".." first. What came is kept: other orders, and a folder shown
// again, ask nothing again. A pick names the row's index in the server's list.
TEST_F(FindSortTest, ByLengthAsksForEachRecordingsLengthOnce) {
  ServeLengths();
  server_.Serve("/GetFileList?dir=0", server_.Served("/GetFileList?dir=-1"));
  StartOn(0);
  TListBox* files = C().ListBox1;
  S().finding.SetFileOrder(TRowOrder::Name);
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|NHKニュース.ts|アニメ.ts|ドラマ第2話.ts|ドラマ第10話.ts"));
  Pump(milliseconds(300));
  EXPECT_EQ(LengthRequests(), Strings{}) << "by name the server is asked nothing more";
  S().finding.SetFileOrder(TRowOrder::Length);
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|ドラマ第2話.ts|ドラマ第10話.ts|NHKニュース.ts|アニメ.ts"));
  // Asked in the order on screen when the order was chosen: by name.
  const Strings top = {"/GetFileLength?file=2", "/GetFileLength?file=4", "/GetFileLength?file=5",
                       "/GetFileLength?file=3"};
  EXPECT_EQ(LengthRequests(), top);
  S().finding.SetFileOrder(TRowOrder::Server);
  S().finding.SetFileOrder(TRowOrder::Length);
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|ドラマ第2話.ts|ドラマ第10話.ts|NHKニュース.ts|アニメ.ts"));
  WaitIdle();
  size_t before = server_.Requests().size();
  files->SetItemIndex(files->IndexOfShown(4));
  files->ClickSelected();
  EXPECT_EQ(FirstSince(before), "/GetFileLength?file=3");
  WaitIdle();
  // A folder by length: its own recordings asked for.
  before = server_.Requests().size();
  files->SetItemIndex(files->IndexOfShown(2));
  files->ClickSelected();
  EXPECT_EQ(FirstSince(before), "/GetFileList?dir=6");
  ASSERT_TRUE(Shows(files, "..|第2話.ts|第10話.ts"));
  ASSERT_TRUE(WaitUntil([&] { return LengthRequests().size() == 7; }));
  // Up again: the top list's lengths are known, failed ones too.
  files->SetItemIndex(0);
  files->ClickSelected();
  ASSERT_TRUE(
      Shows(files, "..|/sub|/ドラマ特集|ドラマ第2話.ts|ドラマ第10話.ts|NHKニュース.ts|アニメ.ts"));
  WaitIdle();
  Pump(milliseconds(300));
  Strings all = top;
  all.insert(all.end(),
             {"/GetFileLength?file=3", "/GetFileLength?file=1", "/GetFileLength?file=2"});
  EXPECT_EQ(LengthRequests(), all);
}

// A folder opened while the lengths are being asked for: no more requests
// for the old list (one under way may still arrive), and the new list's
// recordings are asked for on a connection of their own.
TEST_F(FindSortTest, OpeningAFolderStopsTheLengthsOfTheOldList) {
  Action slow = Action::Ok("60");
  slow.delay = milliseconds(20);
  ServeLongList(300, slow);
  // The folder's list takes its time: the old rows are asked nothing meanwhile.
  Action folder = Reply({"..", "a.ts", "b.ts"});
  folder.delay = milliseconds(300);
  server_.Serve("/GetFileList?dir=1", folder);
  server_.Serve("/GetFileLength?file=1", Action::Ok("10"));
  StartOn(0, "[View]\r\nFileOrder=2\r\n");
  TListBox* files = C().ListBox1;
  ASSERT_TRUE(WaitUntil([&] { return LengthRequests().size() >= 5; }));
  files->SetItemIndex(1);
  files->ClickSelected();
  ASSERT_TRUE(Shows(files, "..|b.ts|a.ts"));
  WaitIdle();
  Pump(milliseconds(300));
  const auto requests = server_.Requests();
  size_t opened = 0;
  while (opened < requests.size() && requests[opened].Target() != "/GetFileList?dir=1") ++opened;
  ASSERT_LT(opened, requests.size());
  const int oldConnection = [&] {
    for (const auto& r : requests) {
      if (r.Target().starts_with("/GetFileLength?")) return r.connection;
    }
    return -1;
  }();
  int oldAfter = 0;
  Strings newLengths;
  for (size_t i = opened + 1; i < requests.size(); ++i) {
    if (requests[i].connection == oldConnection) {
      ++oldAfter;
    } else if (requests[i].Target().starts_with("/GetFileLength?")) {
      newLengths.push_back(requests[i].Target());
    }
  }
  EXPECT_LE(oldAfter, 1);
  EXPECT_LT(LengthRequests().size(), 100u);
  EXPECT_EQ(newLengths, (Strings{"/GetFileLength?file=1", "/GetFileLength?file=2"}));
}

// The window closed while a length request hangs: the worker gives it up,
// ends, and touches nothing of the window; nothing more is asked.
TEST_F(FindSortTest, ClosingTheWindowWhileLengthsAreAskedForIsClean) {
  ServeLongList(50, Action::Hang());
  StartOn(0, "[View]\r\nFileOrder=2\r\n");
  ASSERT_TRUE(WaitUntil([&] { return LengthRequests().size() == 1; }));
  Stop();
  EXPECT_TRUE(WaitUntil([] { return TThread::LiveWorkers() == 0; }, std::chrono::seconds(10)))
      << TThread::LiveWorkers() << " workers still run";
  Pump(milliseconds(200));
  EXPECT_EQ(LengthRequests(), Strings{"/GetFileLength?file=2"});
}

// A recording played has its length in its resume entry: by length, it is
// not asked for.
TEST_F(FindSortTest, ByLengthTakesAPlayedRecordingsLengthFromItsEntry) {
  ServeLongList(3, Action::Ok("60"));
  WriteBytes(dir_.filePath("TavelinClient-state.json"),
             R"({"version": 1, "recordings": [{"server": "127.0.0.1:)" +
                 std::to_string(server_.Port()) +
                 R"(", "folders": [], "name": "rec1.ts", "length": 7200, "position": 600,
                 "watched": false, "lastPlayed": 5}]})");
  StartOn(0);
  ASSERT_TRUE(WaitUntil([&] { return S().resume.Ready(); }));
  S().finding.SetFileOrder(TRowOrder::Length);
  ASSERT_TRUE(Shows(C().ListBox1, "..|/sub|rec1.ts|rec0.ts|rec2.ts"));
  Pump(milliseconds(200));
  EXPECT_EQ(LengthRequests(), (Strings{"/GetFileLength?file=2", "/GetFileLength?file=4"}));
}

}  // namespace
