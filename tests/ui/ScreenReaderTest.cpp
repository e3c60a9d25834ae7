// What a screen reader reads of the window, through Qt's accessibility
// interface (the tree AT-SPI and UI Automation are given): every control
// that takes the focus has a name, each list its page's, each text box its
// label's; the position bar reads its position and length as text; the
// status bar reads its text.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QTableWidget>

#include "app/KeysWindow.h"
#include "tests/ui/MainFormFixture.h"

namespace {

using ScreenReaderTest = MainFormTest;

// Every focusable interface under `root` without a name, by its path of roles
// and its widget's object name; `count` counts the focusable ones.
void Unnamed(QAccessibleInterface* root, const QString& path, QStringList& unnamed, int& count) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) continue;
    QObject* object = child->object();
    const QString here =
        path + '/' +
        (object && !object->objectName().isEmpty() ? object->objectName()
                                                   : QString::number(child->role()));
    if (child->state().focusable) {
      ++count;
      if (child->text(QAccessible::Name).trimmed().isEmpty()) unnamed << here;
    }
    Unnamed(child, here, unnamed, count);
  }
}

void ExpectAllNamed(QWidget* window, int atLeast) {
  QStringList unnamed;
  int focusable = 0;
  Unnamed(QAccessible::queryAccessibleInterface(window), window->objectName(), unnamed, focusable);
  EXPECT_EQ(unnamed, QStringList{});
  EXPECT_GE(focusable, atLeast) << "the walk reached the controls";
}

QString Name(QObject* object) {
  return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST_F(ScreenReaderTest, EveryFocusableControlHasAName) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  TMainForm& f = Start();
  f.show();
  for (int page : {0, 1, 2, 3, 4}) {
    C().PageControl1->setCurrentIndex(page);
    SCOPED_TRACE(page);
    ExpectAllNamed(&f, 20);
  }
}

TEST_F(ScreenReaderTest, ListsAreNamedByTheirPagesAndTextBoxesByTheirLabels) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  Start();
  const std::pair<QWidget*, QString> names[] = {
      {C().ListBox1, "File"},     {C().ListBox2, "地デジ"},   {C().ListBox3, "BS"},
      {C().ListBox4, "CS"},       {C().Edit1, "Host"},        {C().Edit2, "Port"},
      {C().Edit3, "VLC"},         {C().Edit4, "Username"},    {C().Edit5, "Password"},
      {C().ComboBox1, "Quality"}, {C().Edit6, "MACアドレス"}, {C().Edit7, "WOL Port"},
  };
  for (const auto& [control, name] : names) {
    EXPECT_EQ(Name(control), name) << control->objectName().toStdString();
  }
  C().Edit5->setText("secret");
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(C().Edit5)
                   ->text(QAccessible::Value)
                   .contains("secret"));
}

TEST_F(ScreenReaderTest, PositionBarReadsPositionAndLength) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  Start();
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(C().TrackBar1);
  ASSERT_TRUE(bar && bar->valueInterface());
  EXPECT_EQ(bar->role(), QAccessible::Slider);
  EXPECT_FALSE(bar->text(QAccessible::Name).isEmpty());
  const struct {
    int length, position;
    const char* text;
  } cases[] = {{0, 0, "0:00"}, {2700, 754, "12:34 / 45:00"}, {4000, 3725, "1:02:05 / 1:06:40"}};
  for (const auto& c : cases) {
    C().TrackBar1->setMaximum(c.length);
    S().playback.SetTrackPosition(c.position);
    EXPECT_EQ(bar->text(QAccessible::Value), c.text);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), c.position);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), c.length);
  }
}

TEST_F(ScreenReaderTest, StatusBarReadsItsText) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  Start();
  for (const QString text : {"サーバーに接続しています", ""}) {
    S().status.SetText(text);
    EXPECT_EQ(Name(C().StatusBar1), text);
  }
}

TEST_F(ScreenReaderTest, KeysWindowIsNamedToo) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  TMainForm& f = Start();
  f.F1KeyPress();
  auto* keys = f.findChild<TKeysWindow*>();
  ASSERT_TRUE(keys);
  ExpectAllNamed(keys, 2);
}

}  // namespace
