// The keys of the program: F1 opens a window that lists them, from anywhere
// in the window, a text box too; README.md's "Keys" table has the same rows.
#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTest>

#include "app/KeysWindow.h"
#include "tests/ui/MainFormFixture.h"

namespace {

using KeysTest = MainFormTest;

// The rows of the window's table, each as "where | key | does".
QStringList Shown(const QTableWidget& table) {
  QStringList rows;
  for (int row = 0; row < table.rowCount(); ++row) {
    QStringList cells;
    // item() returns null for a cell that was never filled, so every row needs an item in all
    // three columns.
    for (int column = 0; column < 3; ++column) cells << table.item(row, column)->text();
    rows << cells.join(" | ");
  }
  return rows;
}

// The program's own list in the same "where | key | does" form as Shown() and ReadmeKeys(), so the
// three can be compared as plain string lists.
QStringList Listed() {
  QStringList rows;
  for (const TProgramKey& key : ProgramKeys()) {
    rows << QString::fromUtf8(key.where) + " | " + QString::fromUtf8(key.keys) + " | " +
                QString::fromUtf8(key.does);
  }
  return rows;
}

// The rows of README.md's table under "## Keys", each as "where | key | does".
QStringList ReadmeKeys() {
  QFile readme(TAVELIN_SOURCE_DIR "/README.md");
  EXPECT_TRUE(readme.open(QIODevice::ReadOnly)) << readme.fileName().toStdString();
  const QString text = QString::fromUtf8(readme.readAll());
  // The line break in front keeps a deeper heading such as "### Keys" from matching. mid(start +
  // 1) then skips that break, which makes lines[0] the heading itself and lets the loop begin at 1
  // and stop at the next "## ".
  const qsizetype start = text.indexOf("\n## Keys\n");
  EXPECT_GE(start, 0) << "README.md has a Keys section";
  QStringList rows;
  const QStringList lines = text.mid(start + 1).split('\n');
  for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith("## "); ++i) {
    const QString line = lines[i].trimmed();
    // Passes over text around the table, its separator and its header, which are known by how they
    // begin.
    if (!line.startsWith('|') || line.startsWith("|---") || line.startsWith("| where |")) continue;
    // Drops the outer bars before splitting: "| a | b | c |" becomes " a | b | c ", which gives
    // three cells and no empty ones at the ends.
    QStringList cells = line.mid(1, line.size() - 2).split('|');
    for (QString& cell : cells) cell = cell.trimmed();
    rows << cells.join(" | ");
  }
  return rows;
}

TEST_F(KeysTest, F1ShowsEveryKeyFromTheListAndTextBoxesToo) {
  WriteSettings("[System]\r\nActivePage=4\r\n");
  TMainForm& f = Start();
  f.show();
  f.activateWindow();
  // Keyboard focus needs an active window, so the test waits before it sets the focus.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &f; }));
  C().Edit1->setFocus();
  const QString host = C().Edit1->text();
  QTest::keyClick(C().Edit1, Qt::Key_F1);
  auto* keys = f.findChild<TKeysWindow*>();
  ASSERT_TRUE(keys);
  EXPECT_TRUE(WaitUntil([&] { return keys->isVisible(); }));
  EXPECT_EQ(Shown(*keys->Table()), Listed());
  EXPECT_EQ(C().Edit1->text(), host) << "F1 typed nothing";

  // The pointer is used again below, so closing must hide the window and not delete it.
  keys->close();
  f.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &f; }));
  C().ListBox1->setFocus();
  QTest::keyClick(C().ListBox1, Qt::Key_F1);
  EXPECT_TRUE(WaitUntil([&] { return keys->isVisible(); })) << "opens again";
  // The second F1 shows the same window again instead of adding another child to the form.
  EXPECT_EQ(f.findChildren<TKeysWindow*>().size(), 1);
}

TEST_F(KeysTest, ReadmeListsTheSameKeys) {
  const QStringList listed = Listed();
  const QStringList readme = ReadmeKeys();
  // The two loops name the rows missing on either side; the comparison after them adds the order
  // and repeated rows.
  for (const QString& row : listed)
    EXPECT_TRUE(readme.contains(row)) << "not in README: " << row.toStdString();
  for (const QString& row : readme)
    EXPECT_TRUE(listed.contains(row)) << "only in README: " << row.toStdString();
  EXPECT_EQ(readme, listed) << "the same order";
}

TEST_F(KeysTest, ListHasEveryKindOfKey) {
  const QString all = Listed().join('\n');
  for (const char* key : {"Ctrl+Tab", "Ctrl+F", "Shift+Enter", "Ctrl+D", "Ctrl+Down", "Ctrl+Up",
                          "Ctrl+Backspace", "Page Up", "Esc", "F1", "Alt+F4"}) {
    EXPECT_TRUE(all.contains(key)) << key;
  }
}

}  // namespace
