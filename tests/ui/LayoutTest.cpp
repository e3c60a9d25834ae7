// The window's controls: names, places, sizes, captions, tags and tab order.
#include <QListWidget>
#include <QTabBar>
#include <QTimer>

#include "tests/ui/MainFormFixture.h"

namespace {

using LayoutTest = MainFormTest;

TEST_F(LayoutTest, WindowAndPages) {
  WriteSettings("[System]\r\nHost=\r\n");
  TMainForm& f = Start();
  EXPECT_EQ(f.windowTitle(), "TavelinClient");
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(f.font().pixelSize(), 12);
  const QStringList captions = {"File", "地デジ", "BS", "CS", "設定"};
  // The object names do not follow the tabs' positions: TabSheet3 is the last page.
  const QStringList sheets = {"TabSheet1", "TabSheet2", "TabSheet4", "TabSheet5", "TabSheet3"};
  ASSERT_EQ(C().PageControl1->count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(C().PageControl1->tabText(i), captions[i]);
    EXPECT_EQ(C().PageControl1->widget(i)->objectName(), sheets[i]);
    EXPECT_TRUE(C().PageControl1->tabIcon(i).isNull());
  }
  EXPECT_EQ(C().StatusBar1->height(), 19);
  EXPECT_TRUE(f.Session().status.Text().isEmpty());
  auto* timer1 = f.findChild<QTimer*>("Timer1");
  auto* timer2 = f.findChild<QTimer*>("Timer2");
  // Both are looked up by object name and used below, so a missing one must end the test here.
  ASSERT_TRUE(timer1 && timer2);
  EXPECT_EQ(timer1->interval(), 10000);
  EXPECT_EQ(timer2->interval(), 1000);
  EXPECT_FALSE(timer1->isActive());
  EXPECT_FALSE(timer2->isActive());
  EXPECT_EQ(C().TrackBar1->minimum(), 0);
  EXPECT_EQ(C().TrackBar1->maximum(), 0);
  EXPECT_EQ(C().TrackBar1->focusPolicy() & Qt::TabFocus, 0) << "skipped by the Tab key";
  EXPECT_EQ(C().Edit5->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(C().ComboBox1->isEditable());
  EXPECT_EQ(C().Panel1->height(), 55);
}

TEST_F(LayoutTest, ControlsStandWhereTheyBelong) {
  WriteSettings("[System]\r\nHost=\r\n");
  Start();
  // A place is x, y, width and height relative to the control's own parent, as geometry() gives
  // it. Places of controls with different parents therefore cannot be compared with each other.
  struct Place {
    const char* name;
    QRect rect;
    const char* caption;  // null: no caption to check
  };
  const Place places[] = {
      {"Label1", {4, 8, 70, 15}, "Host"},
      {"Label2", {4, 36, 70, 15}, "Port"},
      {"Label3", {4, 64, 70, 15}, "VLC"},
      {"Label4", {4, 92, 70, 15}, "Username"},
      {"Label7", {4, 120, 70, 15}, "Password"},
      {"Label5", {4, 148, 70, 15}, "Quality"},
      {"Label8", {4, 176, 70, 15}, "MACアドレス"},
      {"Label6", {4, 204, 70, 15}, "WOL Port"},
      {"Edit1", {76, 4, 180, 20}, nullptr},
      {"Edit2", {76, 32, 120, 20}, nullptr},
      {"Edit3", {76, 60, 180, 20}, nullptr},
      {"Button1", {260, 60, 21, 21}, "..."},
      {"Edit4", {76, 88, 120, 20}, nullptr},
      {"Edit5", {76, 116, 120, 20}, nullptr},
      {"ComboBox1", {76, 144, 180, 20}, nullptr},
      {"Edit6", {76, 172, 180, 20}, nullptr},
      {"Edit7", {76, 200, 120, 20}, nullptr},
      {"CheckBox1", {4, 232, 97, 17}, "Broadcast"},
      {"Button2", {76, 256, 75, 25}, "接続"},
      {"Button9", {160, 256, 75, 25}, "WOL"},
      {"Button3", {0, 28, 40, 25}, "-60"},
      {"Button4", {44, 28, 40, 25}, "-30"},
      {"Button5", {88, 28, 40, 25}, "-15"},
      {"Button6", {132, 28, 40, 25}, "+15"},
      {"Button7", {176, 28, 40, 25}, "+30"},
      {"Button8", {220, 28, 40, 25}, "+60"},
      {"WaitForServerBox", {104, 232, 180, 17}, "サーバーの起動を待つ"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    auto* w = form_->findChild<QWidget*>(p.name);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), p.rect);
    if (p.caption) {
      // Labels, buttons and check boxes all have a "text" property, so the caption can be read
      // without knowing the class.
      EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(p.caption));
    }
  }
  // Button3 to Button8 carry the tags 0 to 5 in the order of their captions, from -60 to +60: tag
  // 2 is Button5, "-15".
  for (int tag = 0; tag < 6; ++tag) {
    auto* button = form_->findChild<QWidget*>(QString("Button%1").arg(tag + 3));
    EXPECT_EQ(button->property("Tag").toInt(), tag);
  }
}

TEST_F(LayoutTest, TabOrderOfTheSettingsPage) {
  WriteSettings("[System]\r\nHost=\r\n");
  Start();
  // The order is not that of the places on the page: ComboBox1 and both buttons come before Edit3,
  // which stands above the combo box.
  const QStringList order = {
      "Edit1", "Edit2", "ComboBox1", "Button1",   "Button2",          "Edit3", "Edit4",
      "Edit5", "Edit6", "Button9",   "CheckBox1", "WaitForServerBox", "Edit7"};
  QStringList seen;
  QWidget* w = C().Edit1;
  // The focus chain is a ring through all the window's widgets, so the walk passes over names not
  // listed and takes each listed one once. The limit of 200 steps ends it if a name never turns
  // up.
  for (int guard = 0; guard < 200 && seen.size() < order.size(); ++guard) {
    if (order.contains(w->objectName()) && !seen.contains(w->objectName())) {
      seen << w->objectName();
    }
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(seen, order);
}

TEST_F(LayoutTest, SetTrackPositionMovesTheBarWithoutItsHandler) {
  WriteSettings("[System]\r\nHost=\r\n");
  TMainForm& f = Start();
  // The bar starts with the range 0 to 0, which would hold every position at 0.
  C().TrackBar1->setMaximum(100);
  int changes = 0;
  QObject::connect(C().TrackBar1, &QSlider::valueChanged, [&] { ++changes; });
  f.Session().playback.SetTrackPosition(40);
  EXPECT_EQ(C().TrackBar1->value(), 40);
  // Positions outside the range are brought to its nearest end: -5 gives 0 and 500 gives 100. The
  // bar goes 0, 40, 0, 100, so each call really changes the value and the count below is three; a
  // slider does not signal a value it already has.
  f.Session().playback.SetTrackPosition(-5);
  EXPECT_EQ(C().TrackBar1->value(), 0);
  f.Session().playback.SetTrackPosition(500);
  EXPECT_EQ(C().TrackBar1->value(), 100);
  EXPECT_EQ(changes, 3) << "the bar still raises its change event; only the handler is off";
  EXPECT_FALSE(f.Session().playback.Seeking()) << "the program's moves never reach TrackBar1Change";
  C().TrackBar1->setValue(10);  // as the user's change: the handler is back on
  // Seeking() serves as the trace of the handler: it stays false through the three moves by the
  // program and turns true with the first change made on the bar itself. This also shows that
  // SetTrackPosition() puts the handler back after use.
  EXPECT_TRUE(f.Session().playback.Seeking());
}

}  // namespace
