// Favourite channels and zapping through the real window, against the
// scripted server and the stand-in player: Ctrl+D and the row's menu mark a
// channel, which moves first in its page with a star and is read as a
// favourite, and a new window still knows; Ctrl+Down and Ctrl+Up play the
// page as shown, wrapping; Ctrl+Backspace goes back to the channel before,
// on any page; the server hears the channel's own index every time; and a
// text box with the focus keeps these keys.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "tests/ui/PlaybackFixture.h"
#include "widgets/FindBar.h"

namespace {

using Ints = std::vector<int>;

class FavouriteChannelsTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    server_.Serve("/GetChannelList?space=0", Action::Ok("NHK\fETV\fNTV\fTBS"));
    server_.SetHandler([this](const TScriptedServer::Request& r) {
      if (r.Target().rfind("/PlayTV?", 0) == 0) return Action::Ok("OK");
      return server_.Served(r.Target());
    });
  }

  TListBox* Terrestrial() const { return C().ListBox2; }
  TListBox* Bs() const { return C().ListBox3; }

  // The rows of `list` as shown, by their server index.
  static Ints Shown(const TListBox* list) {
    Ints shown;
    for (int i = 0; i < list->ShownCount(); ++i) shown.push_back(list->IndexOfShown(i));
    return shown;
  }
  // What a screen reader reads of the row shown `shown`-th.
  static QString Spoken(TListBox* list, int shown) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface* item = a ? a->child(shown) : nullptr;
    return item ? item->text(QAccessible::Name) : QString();
  }

  // The channels the requests after the first `before` asked to play.
  Ints PlayedAfter(size_t before) const {
    Ints channels;
    for (const std::string& t : TargetsAfter(before)) {
      const std::string prefix = "/PlayTV?channel=";
      if (t.rfind(prefix, 0) == 0) channels.push_back(std::stoi(t.substr(prefix.size())));
    }
    return channels;
  }
  // Ctrl+`key` to `to`; the channel it played, once its player runs (-1: none).
  int CtrlKey(QWidget* to, Qt::Key key) {
    const size_t before = server_.Requests().size();
    QTest::keyClick(to, key, Qt::ControlModifier);
    // A channel on another page plays once its list is in.
    for (int i = 0; i < 2; ++i) {
      Pump(std::chrono::milliseconds(20));
      WaitIdle();
    }
    const Ints played = PlayedAfter(before);
    if (played.empty()) return -1;
    EXPECT_TRUE(WaitForPlayer(++players_));
    WaitIdle();
    return played.back();
  }
  int PickChannel(TListBox* list, int index) {
    const size_t before = server_.Requests().size();
    Pick(list, index);
    EXPECT_TRUE(WaitForPlayer(++players_));
    WaitIdle();
    const Ints played = PlayedAfter(before);
    return played.empty() ? -1 : played.back();
  }
  // The user picks a tab.
  void ShowPage(int index) {
    C().PageControl1->setCurrentIndex(index);
    WaitIdle();
  }

  // The menu of the row shown `shown`-th, by a right click; its one entry.
  QAction* MenuEntry(TListBox* list, int shown) {
    const QPoint at = list->visualRect(list->model()->index(shown, 0)).center();
    QTest::mouseClick(list->window()->windowHandle(), Qt::RightButton, {},
                      list->viewport()->mapTo(list->window(), at));
    QCoreApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->actions().size() == 1 ? menu->actions().first() : nullptr;
  }

  size_t players_ = 0;
};

// The device pixels of the star's colour at the right end of the row shown
// `shown`-th, drawn on a screen of `scale` device pixels to the pixel
// (QT_SCALE_FACTOR=2 draws so).
int StarPixels(TListBox* list, int shown, qreal scale = 1) {
  QCoreApplication::processEvents();
  QImage image(list->viewport()->size() * scale, QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  list->viewport()->render(&image);
  const QRect row = list->visualRect(list->model()->index(shown, 0));
  int count = 0;
  for (int y = int(row.top() * scale); y < int((row.bottom() + 1) * scale); ++y) {
    for (int x = int((row.right() - row.height()) * scale); x < int((row.right() + 1) * scale);
         ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 130 && c.green() < 200 && c.blue() < 60) ++count;
    }
  }
  return count;
}

TEST_F(FavouriteChannelsTest, CtrlDAndTheMenuMarkAChannelFirstWithAStarAndANewWindowKeepsIt) {
  StartWith(server_.Port(), rcPort_, 1, true);
  ASSERT_EQ(Shown(Terrestrial()), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(StarPixels(Terrestrial(), 0), 0);
  // Ctrl+D on NTV, selected.
  Terrestrial()->SetItemIndex(2);
  QTest::keyClick(Terrestrial(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(Shown(Terrestrial()), (Ints{2, 0, 1, 3}));
  EXPECT_EQ(Terrestrial()->ItemIndex(), 2) << "the channel stays selected where it moved";
  EXPECT_EQ(Spoken(Terrestrial(), 0), "NTV, お気に入り");
  EXPECT_EQ(Spoken(Terrestrial(), 1), "NHK");
  EXPECT_GT(StarPixels(Terrestrial(), 0), 10);
  EXPECT_EQ(StarPixels(Terrestrial(), 1), 0);
  // At 200 % it has four times the pixels: drawn, not scaled up from a bitmap.
  EXPECT_GT(StarPixels(Terrestrial(), 0, 2), 3 * StarPixels(Terrestrial(), 0));

  // The menu of ETV, shown third, adds it; both favourites in the server's order.
  QAction* add = MenuEntry(Terrestrial(), 2);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text(), "お気に入りに追加");
  add->trigger();
  EXPECT_EQ(Shown(Terrestrial()), (Ints{1, 2, 0, 3}));
  // NTV's menu removes it.
  QAction* remove = MenuEntry(Terrestrial(), 1);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->text(), "お気に入りから外す");
  remove->trigger();
  EXPECT_EQ(Shown(Terrestrial()), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(PlayedAfter(0), Ints{}) << "marking plays nothing";

  Stop();
  ASSERT_TRUE(QFile::exists(dir_.filePath("TavelinClient-favourites.json")));
  StartWith(server_.Port(), rcPort_, 1, false);
  EXPECT_EQ(Shown(Terrestrial()), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(Spoken(Terrestrial(), 0), "ETV, お気に入り");
  EXPECT_EQ(Spoken(Terrestrial(), 2), "NTV") << "the unmark was kept too";
}

// With TBS a favourite the page shows TBS, NHK, ETV, NTV; each key names
// the server's index of the channel it plays, from the list or from any
// other control of the window.
TEST_F(FavouriteChannelsTest, CtrlDownAndUpPlayThePageAsShownWrappingAtTheEnds) {
  StartOn(1);
  Terrestrial()->SetItemIndex(3);
  QTest::keyClick(Terrestrial(), Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(Shown(Terrestrial()), (Ints{3, 0, 1, 2}));
  EXPECT_EQ(PickChannel(Terrestrial(), 0), 0);
  QWidget* elsewhere = C().PageControl1->tabBar();
  struct Step {
    QWidget* to;
    Qt::Key key;
    int played;  // the server's index
  };
  const Step steps[] = {
      {Terrestrial(), Qt::Key_Down, 1}, {Terrestrial(), Qt::Key_Down, 2},
      {elsewhere, Qt::Key_Down, 3},  // from the last shown to the first
      {Terrestrial(), Qt::Key_Down, 0}, {Terrestrial(), Qt::Key_Up, 3},
      {elsewhere, Qt::Key_Up, 2},  // from the first shown to the last
      {C().TrackBar1, Qt::Key_Up, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.played);
    EXPECT_EQ(CtrlKey(s.to, s.key), s.played);
    EXPECT_EQ(Terrestrial()->ItemIndex(), s.played);
  }
  EXPECT_EQ(server_.Count("/PlayTV?channel=3&quality=0"), 2);
  // A find leaves NHK and NTV shown: the keys go among those.
  S().finding.FindBarOf(Terrestrial())->Open("N");
  ASSERT_TRUE(WaitUntil([&] { return Shown(Terrestrial()) == Ints{0, 2}; }));
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Down), 2);
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Down), 0);
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Up), 2);
}

TEST_F(FavouriteChannelsTest, CtrlBackspacePlaysTheChannelBeforeOnAnyPage) {
  StartOn(1);
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Backspace), -1) << "nothing played before";
  EXPECT_EQ(PickChannel(Terrestrial(), 2), 2);
  ShowPage(2);
  // BS2 a favourite: shown first, still channel 1 to the server.
  Bs()->SetItemIndex(1);
  QTest::keyClick(Bs(), Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(Shown(Bs()), (Ints{1, 0}));
  EXPECT_EQ(PickChannel(Bs(), 1), 1);

  const size_t before = server_.Requests().size();
  EXPECT_EQ(CtrlKey(Bs(), Qt::Key_Backspace), 2);
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), 1) << "its page is shown";
  EXPECT_EQ(Terrestrial()->ItemIndex(), 2);
  EXPECT_EQ(TargetsAfter(before),
            (std::vector<std::string>{"/GetChannelList?space=0", "/PlayTV?channel=2&quality=0",
                                      "/GetStreamURL"}));
  // Again: back to BS2, like a TV's last-channel key.
  const size_t again = server_.Requests().size();
  EXPECT_EQ(CtrlKey(C().TrackBar1, Qt::Key_Backspace), 1);
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), 2);
  EXPECT_EQ(Bs()->ItemIndex(), 1);
  EXPECT_EQ(TargetsAfter(again),
            (std::vector<std::string>{"/GetChannelList?space=1", "/PlayTV?channel=1&quality=0",
                                      "/GetStreamURL"}));
  // On one page: a zap, then back.
  ShowPage(1);
  EXPECT_EQ(PickChannel(Terrestrial(), 0), 0);
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Down), 1);
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Backspace), 0);
}

// A text box with the focus keeps the keys' own meaning (Ctrl+Backspace
// deletes a word): the find box under a channel list, where they would
// otherwise zap and mark, and a box of the settings page; with the focus
// on the list again they are the window's.
TEST_F(FavouriteChannelsTest, TheKeysAreATextBoxsOwnWhileItHasTheFocus) {
  TMainForm& f = StartWith(server_.Port(), rcPort_, 1, true);
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  EXPECT_EQ(PickChannel(Terrestrial(), 0), 0);
  EXPECT_EQ(PickChannel(Terrestrial(), 1), 1);
  TFindBar* find = S().finding.FindBarOf(Terrestrial());
  ASSERT_NE(find, nullptr);
  find->Open("NHK x");
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == find; }));
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_D, Qt::Key_Backspace}) {
    EXPECT_EQ(CtrlKey(find, key), -1);
  }
  EXPECT_EQ(find->text(), "NHK ") << "Ctrl+Backspace deleted a word";
  for (int i = 0; i < Terrestrial()->Count(); ++i) EXPECT_FALSE(S().zapping.IsFavourite(1, i));
  Terrestrial()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == Terrestrial(); }));
  EXPECT_EQ(CtrlKey(Terrestrial(), Qt::Key_Backspace), 0);

  ShowPage(4);
  QLineEdit* mac = C().Edit6;  // what it holds changes nothing else
  mac->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == mac; }));
  mac->setText("00-11-22-33-44-55 spare");
  EXPECT_EQ(CtrlKey(mac, Qt::Key_Backspace), -1);
  EXPECT_EQ(mac->text(), "00-11-22-33-44-55 ");
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), 4);
  C().Button2->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == C().Button2; }));
  EXPECT_EQ(CtrlKey(C().Button2, Qt::Key_Backspace), 1);
  EXPECT_EQ(C().PageControl1->ActivePageIndex(), 1);
}

}  // namespace
