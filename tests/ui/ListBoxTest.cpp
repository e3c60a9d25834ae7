// The owner-drawn list box: rows kept as received bytes, drawn with shading
// and black text, measured once from their word-wrapped text, and the Click
// signal raised for the user's selection changes only; the rows' marks (a
// foot bar, a check mark, words for a screen reader) and starting a row over.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/UiFont.h"
#include "rows/RowLayout.h"
#include "support/Cp932.h"
#include "tests/ui/UiTestSupport.h"
#include "widgets/ListBox.h"

namespace {

const QColor kOddRow(240, 240, 240);

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(MainFormFont()); }

  void Make(const QFont& font) {
    list_ = std::make_unique<TListBox>();
    list_->setFont(font);
    list_->resize(300, 300);
    list_->show();
    QCoreApplication::processEvents();
  }

  TListBox& L() { return *list_; }

  QImage Grab() {
    QCoreApplication::processEvents();
    return L().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  QRect RowRect(int row) { return L().visualRect(L().model()->index(row, 0)); }
  // The events a double click on `row` brings: QTest::mouseDClick leaves out the releases.
  void DoubleClick(int row) {
    const QPoint at = RowRect(row).center();
    QTest::mousePress(L().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(L().viewport(), Qt::LeftButton, {}, at);
    QMouseEvent second(QEvent::MouseButtonDblClick, at, L().viewport()->mapToGlobal(at),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(L().viewport(), &second);
    QTest::mouseRelease(L().viewport(), Qt::LeftButton, {}, at);
  }

  // Pixels inside `area` darker than mid grey: glyph strokes.
  static int DarkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 100) ++count;
      }
    }
    return count;
  }
  static int RightmostDark(const QImage& image, const QRect& area) {
    for (int x = area.right(); x >= area.left(); --x) {
      for (int y = area.top(); y <= area.bottom(); ++y) {
        if (qGray(image.pixel(x, y)) < 100) return x;
      }
    }
    return -1;
  }
  static QColor Darkest(const QImage& image, const QRect& area) {
    QColor darkest = Qt::white;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (qGray(c.rgb()) < qGray(darkest.rgb())) darkest = c;
      }
    }
    return darkest;
  }

  // The viewport as a screen with `scale` device pixels to the pixel draws
  // it (QT_SCALE_FACTOR=2 draws so).
  QImage Render(qreal scale) {
    QCoreApplication::processEvents();
    QImage image(L().viewport()->size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    L().viewport()->render(&image);
    return image;
  }

  // A right click through the window, which turns it into a context menu
  // event as for the user's click.
  void RightClick(const QPoint& inViewport) {
    QTest::mouseClick(L().windowHandle(), Qt::RightButton, {},
                      L().viewport()->mapTo(&L(), inViewport));
    QCoreApplication::processEvents();
  }

  // The context menu event the platform sends for the Menu key (X11,
  // Windows) and Shift+F10 (Windows).
  void KeyboardMenuEvent() {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            L().mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&L(), &event);
  }

  enum class MenuEnd { kChoose, kEscape, kRefill };
  // Checks the context menu open now and ends it: its entry chosen with the
  // mouse, the menu dismissed, or the list refilled under it.
  void EndMenu(MenuEnd end) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* entry = menu->actions().first();
    EXPECT_EQ(entry->text(), QString::fromUtf8("最初から再生"));
    if (end == MenuEnd::kChoose) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    } else if (end == MenuEnd::kEscape) {
      QTest::keyClick(menu, Qt::Key_Escape);
    } else {
      L().Assign({"a", "b", "c"});
    }
    QCoreApplication::processEvents();
  }

  static bool Differs(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) >
           60;
  }
  // The device pixels of `area` (in pixels) that differ from `background`.
  struct Marked {
    int count = 0;
    QRect bounds;  // in device pixels
    QColor color;  // of the last one found
  };
  static Marked MarkedIn(const QImage& image, qreal scale, const QRect& area,
                         const QColor& background) {
    Marked marked;
    const int left = int(area.left() * scale), right = int((area.right() + 1) * scale) - 1;
    const int top = int(area.top() * scale), bottom = int((area.bottom() + 1) * scale) - 1;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (!Differs(c, background)) continue;
        ++marked.count;
        marked.bounds |= QRect(x, y, 1, 1);
        marked.color = c;
      }
    }
    return marked;
  }

  // Checks the marks drawn in row `row` of `image`, drawn at `scale`; the
  // foot bar's colour, when there is one.
  std::optional<QRgb> ExpectMarks(const QImage& image, qreal scale, int row, const TRowMark& mark) {
    // Rows are measured as their text plus the font's height; the text starts 3 pixels down.
    const int fontHeight = L().font().pixelSize();
    const int padding = fontHeight - 3;
    const QRect r = RowRect(row);
    const QColor background =
        image.pixelColor(int(r.center().x() * scale), int((r.top() + 2) * scale));
    // Columns at a quarter and three quarters of the row, inside the focus frame.
    const QRect left(r.left() + r.width() / 4, r.top() + 1, 1, r.height() - 2);
    const QRect right(r.left() + r.width() * 3 / 4, r.top() + 1, 1, r.height() - 2);
    const Marked bar = MarkedIn(image, scale, left, background);
    const Marked rest = MarkedIn(image, scale, right, background);
    if (mark.fraction == 0 && !mark.done) {
      EXPECT_EQ(bar.count, 0);
    } else {
      EXPECT_GE(bar.bounds.height(), 2 * scale);  // at least 2 pixels high
      EXPECT_GT(bar.bounds.top(), (r.bottom() - padding) * scale);
      EXPECT_LE(bar.bounds.bottom(), (r.bottom() - 1) * scale);
    }
    EXPECT_EQ(rest.count, mark.done ? bar.count : 0);
    if (!mark.done && mark.fraction > 0) {
      // Half the row: the bar ends halfway between the text insets.
      const QRect foot(r.left(), bar.bounds.center().y() / scale, r.width(), 1);
      const Marked along = MarkedIn(image, scale, foot, background);
      EXPECT_NEAR(along.bounds.right(), (r.left() + 3 + (r.width() - 6) / 2.0) * scale, scale + 1);
      EXPECT_NEAR(along.bounds.left(), (r.left() + 3) * scale, 1);
    }
    // The done mark: right of the text, above the foot, sized from the font.
    const QRect edge(r.right() - 2 * fontHeight, r.top() + 1, 2 * fontHeight,
                     r.height() - 1 - padding);
    const Marked check = MarkedIn(image, scale, edge, background);
    if (mark.done) {
      EXPECT_GE(check.bounds.width(), fontHeight * scale / 2);
      EXPECT_GE(check.bounds.height(), fontHeight * scale / 2);
      EXPECT_LE(check.bounds.right(), (r.right() - 1) * scale);
    } else {
      EXPECT_EQ(check.count, 0);
    }
    return bar.count > 0 ? std::optional<QRgb>(bar.color.rgb()) : std::nullopt;
  }

  std::unique_ptr<TListBox> list_;
};

TEST_F(ListBoxTest, KeepsBytesAndShowsDecodedText) {
  const std::string kTest = "\x83\x65\x83\x58\x83\x67";  // テスト
  L().Assign({kTest, "..", "", "C:\\rec\\a b.ts"});
  ASSERT_EQ(L().Count(), 4);
  EXPECT_EQ(L().Item(0), kTest);
  EXPECT_EQ(L().Item(2), "");
  EXPECT_EQ(L().Item(3), "C:\\rec\\a b.ts");
  EXPECT_EQ(L().model()->index(0, 0).data().toString(), QString::fromUtf8("テスト"));
  EXPECT_THROW((void)L().Item(4), std::out_of_range);
  EXPECT_THROW((void)L().RowHeight(-1), std::out_of_range);

  L().Clear();
  EXPECT_EQ(L().Count(), 0);
  EXPECT_EQ(L().ItemIndex(), -1);
}

TEST_F(ListBoxTest, ShadesOddRowsAndDrawsBlackText) {
  L().Assign({"Row zero", "Row one", "Row two", "Row three"});
  const QColor base = L().palette().color(QPalette::Base);
  const QColor highlight = L().palette().color(QPalette::Active, QPalette::Highlight);
  ASSERT_NE(base, kOddRow);
  ASSERT_NE(highlight, kOddRow);

  struct Case {
    int selected;
    QColor expected[4];
  };
  const Case cases[] = {
      {-1, {base, kOddRow, base, kOddRow}},
      {1, {base, kOddRow, base, kOddRow}},  // an odd row stays grey when selected
      {2, {base, kOddRow, highlight, kOddRow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    L().SetItemIndex(c.selected);
    const QImage image = Grab();
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      const QRect r = RowRect(row);
      // Right of the text, and well inside the row: background only.
      EXPECT_EQ(image.pixelColor(r.right() - 20, r.center().y()), c.expected[row]);
      EXPECT_EQ(image.pixelColor(r.right() - 20, r.bottom() - 2), c.expected[row]);
      // The text is black on every background, the highlight included.
      const QRect text(r.left() + 3, r.top() + 3, 80, r.height() - 3);
      EXPECT_GT(DarkPixels(image, text), 20);
      const QColor ink = Darkest(image, text);
      EXPECT_LT(ink.red() + ink.green() + ink.blue(), 3 * 40) << ink.name().toStdString();
      // Text starts 3 pixels in: the first columns and rows stay background
      // (the outermost pixels are left to a focus frame).
      EXPECT_EQ(DarkPixels(image, QRect(r.left() + 1, r.top() + 1, 2, r.height() - 2)), 0);
      EXPECT_EQ(DarkPixels(image, QRect(r.left() + 1, r.top() + 1, r.width() - 2, 2)), 0);
    }
  }
}

TEST_F(ListBoxTest, AmpersandIsAMnemonicPrefix) {
  // Even rows, so every text sits on the same background.
  L().Assign({"AB", "-", "A&B", "-", "A&&B", "-", "&"});
  const QImage image = Grab();
  auto textArea = [&](int row) {
    const QRect r = RowRect(row);
    return QRect(r.left(), r.top(), 120, r.height());
  };
  const int plainRight = RightmostDark(image, textArea(0));
  ASSERT_GT(plainRight, 0);
  // "A&B" is "AB" with the B underlined: no wider, but more ink.
  EXPECT_NEAR(RightmostDark(image, textArea(2)), plainRight, 1);
  EXPECT_GT(DarkPixels(image, textArea(2)), DarkPixels(image, textArea(0)));
  // "&&" draws one ampersand.
  const int ampersand = QFontMetrics(L().font()).horizontalAdvance(u'&');
  EXPECT_NEAR(RightmostDark(image, textArea(4)) - plainRight, ampersand, 3);
  // A lone trailing ampersand draws nothing.
  EXPECT_EQ(DarkPixels(image, textArea(6)), 0);
}

TEST_F(ListBoxTest, MeasuresLineBreaksAndWordWrapOnce) {
  const QFontMetrics metrics(L().font());
  const int measureWidth = L().viewport()->width() - 40;
  // Words that fill more than the measuring width but less than the row:
  // the text is measured 40 pixels narrower than it is drawn.
  QString words = "word";
  while (metrics.horizontalAdvance(words) < measureWidth + 5) words += " word";
  ASSERT_LT(metrics.horizontalAdvance(words), L().viewport()->width() - 5);

  struct Case {
    std::string bytes;
    int lines;
  };
  const std::vector<Case> cases = {
      {"a", 1},
      {"a\r\nb", 2},  // a "<br>" from a channel list
      {"a\nb", 2},
      {"a\rb", 2},
      {"a\r\n\r\nb", 3},
      {"", 1},  // an empty row still has one line
      {"\x92\x6E\x83\x66\x83\x57\r\nBS", 2},
      {words.toStdString(), 2},
      {std::string(200, 'x'), 1},  // one long word is not broken
      {"&&a&b", 1},
  };
  std::vector<std::string> rows;
  for (const Case& c : cases) rows.push_back(c.bytes);
  L().Assign(rows);
  const int line = L().RowHeight(0) - 12;
  ASSERT_GT(line, 8);
  std::vector<int> before;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].bytes);
    EXPECT_EQ(L().RowHeight(int(i)), 12 + cases[i].lines * line);
    EXPECT_EQ(RowRect(int(i)).height(), L().RowHeight(int(i)));
    before.push_back(L().RowHeight(int(i)));
  }

  // Narrower now: the rows keep the heights they were measured with.
  L().resize(120, 300);
  QCoreApplication::processEvents();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(L().RowHeight(int(i)), before[i]);
  EXPECT_EQ(RowRect(7).height(), before[7]);
  // Rows added from now on are measured at the new width.
  L().Assign(rows);
  EXPECT_GT(L().RowHeight(7), before[7]);
}

// The shortcut for rows that are certainly one line must agree with Qt's
// own layout of every row, in a font that has all the characters and in one
// that borrows the Japanese ones from a fallback font.
TEST_F(ListBoxTest, HeightsAgreeWithQtLayout) {
  static const char* const kPieces[] = {
      "News",
      "Drama",
      "_",
      " ",
      "2024",
      ".ts",
      "&",
      "(Re)",
      "-",
      "\x83\x65\x83\x58\x83\x67",  // テスト
      "\x92\x6E\x83\x66\x83\x57",  // 地デジ
      "\x81\x79\x8D\xC4\x81\x7A",  // 【再】
      "\x81\x40",                  // ideographic space
      "\xEA\x9F",                  // 堯
  };
  uint32_t seed = 1;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> rows;
  for (int i = 0; i < 600; ++i) {
    std::string row;
    const size_t length = 4 + next(70);
    while (row.size() < length) row += kPieces[next(i % 3 == 0 ? 9 : 14)];
    rows.push_back(row);
  }
  // Every prefix of some long texts, so that rows end at every width around
  // the measuring width.
  for (const char* text : {"News Drama Anime_Movie Sports News Drama Anime Movie Sports News",
                           "Tom & Jerry && Friends & Co News&Drama & Anime & Movie & Sports",
                           "2024\x83\x65\x83\x58\x83\x67\x92\x6E\x83\x66\x83\x57"
                           "\x81\x79\x8D\xC4\x81\x7A\x83\x65\x83\x58\x83\x67"
                           "\x92\x6E\x83\x66\x83\x57\x83\x65\x83\x58\x83\x67"
                           "\x92\x6E\x83\x66\x83\x57_News"}) {
    const QString full = FromCp932(text);
    for (qsizetype n = 1; n <= full.size(); ++n) rows.push_back(ToCp932(full.left(n)));
  }
  QFont fallback("DejaVu Sans");
  fallback.setPixelSize(12);
  for (const QFont& font : {MainFormFont(), fallback}) {
    SCOPED_TRACE(font.family().toStdString());
    Make(font);
    L().Assign(rows);
    const QFontMetrics metrics(font);
    const QRect measure(0, 0, L().viewport()->width() - 40, 0);
    int mismatches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const QString text = RowDisplayText(rows[i]);
      const int expected = 12 + metrics.boundingRect(measure, kRowTextFlags, text).height();
      if (L().RowHeight(int(i)) != expected && ++mismatches < 5) {
        ADD_FAILURE() << rows[i] << ": " << L().RowHeight(int(i)) << " != " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(ListBoxTest, ClickIsRaisedForTheUsersSelectionChangesOnly) {
  L().Assign({"zero", "one", "two", "three", "four"});
  QSignalSpy clicks(&L(), &TListBox::Click);
  auto click = [&](int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(L().viewport(), button, {}, RowRect(row).center());
  };
  auto key = [&](Qt::Key k) { QTest::keyClick(&L(), k); };

  struct Step {
    const char* what;
    std::function<void()> act;
    int clicks;  // raised by this step
    int index;   // ItemIndex afterwards
  };
  const Step steps[] = {
      {"click a row", [&] { click(1); }, 1, 1},
      {"click the selected row", [&] { click(1); }, 1, 1},
      {"click below the rows",
       [&] {
         QTest::mouseClick(L().viewport(), Qt::LeftButton, {},
                           QPoint(20, RowRect(4).bottom() + 20));
       },
       0, 1},
      {"right click", [&] { click(3, Qt::RightButton); }, 0, 1},
      {"arrow down", [&] { key(Qt::Key_Down); }, 1, 2},
      {"arrow up", [&] { key(Qt::Key_Up); }, 1, 1},
      {"end", [&] { key(Qt::Key_End); }, 1, 4},
      {"arrow down at the end", [&] { key(Qt::Key_Down); }, 0, 4},
      {"home", [&] { key(Qt::Key_Home); }, 1, 0},
      {"page down", [&] { key(Qt::Key_PageDown); }, 1, 4},
      {"enter", [&] { key(Qt::Key_Return); }, 0, 4},
      {"shift+enter", [&] { QTest::keyClick(&L(), Qt::Key_Return, Qt::ShiftModifier); }, 0, 4},
      {"double click", [&] { DoubleClick(2); }, 1, 2},
      {"program selects", [&] { L().SetItemIndex(3); }, 0, 3},
      {"program selects none", [&] { L().SetItemIndex(-1); }, 0, -1},
      {"program selects out of range", [&] { L().SetItemIndex(5); }, 0, -1},
      {"click after none", [&] { click(0); }, 1, 0},
      {"refill",
       [&] {
         L().Assign({"a", "b", "c"});
       },
       0, -1},
      {"arrow down after a refill", [&] { key(Qt::Key_Down); }, 1, 0},
      {"clear", [&] { L().Clear(); }, 0, -1},
      {"arrow down in an empty list", [&] { key(Qt::Key_Down); }, 0, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clicks.clear();
    step.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks.count(), step.clicks);
    EXPECT_EQ(L().ItemIndex(), step.index);
  }
}

TEST_F(ListBoxTest, ClickSeesTheNewSelection) {
  L().Assign({"zero", "one", "two"});
  std::vector<int> seen;
  QObject::connect(&L(), &TListBox::Click, [&] { seen.push_back(L().ItemIndex()); });
  QTest::mouseClick(L().viewport(), Qt::LeftButton, {}, RowRect(2).center());
  QTest::keyClick(&L(), Qt::Key_Up);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

// The foot bar lies in the padding below the text, as long as the row's
// part, in every row's background; a finished row's bar is whole and in
// another colour, with a mark at the right edge; both are drawn at twice the
// scale as a screen at 200 % draws them.
TEST_F(ListBoxTest, MarksLieInTheRowFootAndAtItsRightEdge) {
  L().Assign({"zero", "one", "two", "three", "four", "five"});
  const std::vector<TRowMark> marks = {{0.5, false, {}}, {0.5, false, {}}, {0.5, false, {}},
                                       {0, false, {}},   {0, true, {}},    {0.5, true, {}}};
  L().SetRowMarks([&](int row) { return marks[size_t(row)]; });
  L().SetItemIndex(2);  // the highlight
  for (const qreal scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const QImage image = Render(scale);
    std::set<QRgb> partColors, doneColors;
    for (int row = 0; row < 6; ++row) {
      SCOPED_TRACE(row);
      const std::optional<QRgb> bar = ExpectMarks(image, scale, row, marks[size_t(row)]);
      if (bar) (marks[size_t(row)].done ? doneColors : partColors).insert(*bar);
    }
    // One colour for a part on every background, another for done.
    EXPECT_EQ(partColors.size(), 1u);
    EXPECT_EQ(doneColors.size(), 1u);
    if (!partColors.empty() && !doneColors.empty()) {
      EXPECT_TRUE(Differs(QColor(*partColors.begin()), QColor(*doneColors.begin())));
    }
  }
}

TEST_F(ListBoxTest, MarksChangeNeitherTextNorHeights) {
  L().Assign({"one line", "two\r\nlines", "yyy ggg jjj", "three\r\nlines\r\nhere", "&&_|"});
  std::vector<int> heights;
  std::vector<QRect> rects;
  for (int row = 0; row < L().Count(); ++row) {
    heights.push_back(L().RowHeight(row));
    rects.push_back(RowRect(row));
  }
  const QImage before = Render(1);
  L().SetRowMarks([](int row) { return TRowMark{0.9, row % 2 == 1, "x"}; });
  const QImage after = Render(1);
  const int fontHeight = L().font().pixelSize();
  const int padding = fontHeight - 3;
  for (int row = 0; row < L().Count(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(L().RowHeight(row), heights[size_t(row)]);
    EXPECT_EQ(RowRect(row), rects[size_t(row)]);
    // The text and everything above the foot, left of the done mark, is as it was.
    const QRect r = rects[size_t(row)];
    const QRect text(r.left(), r.top(), r.width() - 2 * fontHeight, r.height() - padding);
    EXPECT_EQ(before.copy(text), after.copy(text));
    const QRect foot(r.left(), r.bottom() - padding + 1, r.width(), padding);
    EXPECT_NE(before.copy(foot), after.copy(foot));
  }
}

// The marks of 200,000 rows cost only those of the rows shown.
TEST_F(ListBoxTest, MarksAreAskedForOnlyForRowsShown) {
  constexpr int kRows = 200000;
  std::vector<std::string> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows.push_back("row " + std::to_string(i));
  L().Assign(rows);
  std::set<int> asked;
  int calls = 0;
  L().SetRowMarks([&](int row) {
    asked.insert(row);
    ++calls;
    return TRowMark{0.5, row % 3 == 0, "x"};
  });
  auto expectShownOnly = [&](const char* when) {
    SCOPED_TRACE(when);
    (void)Grab();
    EXPECT_FALSE(asked.empty());
    for (int row : asked) {
      EXPECT_TRUE(RowRect(row).intersects(L().viewport()->rect())) << row;
    }
    EXPECT_LT(asked.size(), 40u);
    EXPECT_LT(calls, 400);
    asked.clear();
    calls = 0;
  };
  expectShownOnly("shown");
  L().RowMarksChanged();
  expectShownOnly("marks changed");
  L().SetItemIndex(kRows - 1);
  expectShownOnly("scrolled to the end");
  // A screen reader reading one row asks for that row's marks alone.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&L());
  ASSERT_NE(list, nullptr);
  (void)list->child(kRows - 2)->text(QAccessible::Name);
  EXPECT_EQ(asked, std::set<int>{kRows - 2});
}

// Qt's item view accessibility reads a row's name from AccessibleTextRole
// (DisplayRole when there is none) and its description from AccessibleDescriptionRole.
TEST_F(ListBoxTest, ScreenReaderReadsTheMarkWithTheRow) {
  L().Assign({"zero", "one", "two"});
  std::map<int, QString> words = {{1, QString::fromUtf8("視聴済み")},
                                  {2, QString::fromUtf8("12:34 まで視聴")}};
  L().SetRowMarks([&](int row) {
    TRowMark mark;
    if (const auto found = words.find(row); found != words.end()) mark.description = found->second;
    return mark;
  });
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&L());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), 3);
  auto name = [&](int row) { return list->child(row)->text(QAccessible::Name); };
  EXPECT_EQ(name(0), "zero");
  EXPECT_EQ(name(1), QString::fromUtf8("one, 視聴済み"));
  EXPECT_EQ(name(2), QString::fromUtf8("two, 12:34 まで視聴"));
  words.erase(1);
  L().RowMarksChanged();
  EXPECT_EQ(name(1), "one");
  L().SetRowMarks(nullptr);
  EXPECT_EQ(name(2), "two");
}

// Shift+Enter starts the selected row over where it may be; Enter and
// every other case are passed on as before (the event is left unaccepted).
TEST_F(ListBoxTest, ShiftEnterStartsTheSelectedRowOver) {
  L().Assign({"zero", "one", "two", "three"});
  QSignalSpy clicks(&L(), &TListBox::Click);
  QSignalSpy startOvers(&L(), &TListBox::StartOver);
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
  struct Step {
    const char* what;
    bool offered;  // SetStartOverRow was given rows, all but row 2
    int selected;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool startsOver;
  };
  const Step steps[] = {
      {"shift+return", true, 1, Qt::Key_Return, shift, true},
      {"shift+keypad enter", true, 0, Qt::Key_Enter, shift | keypad, true},
      {"return", true, 1, Qt::Key_Return, {}, false},
      {"keypad enter", true, 1, Qt::Key_Enter, keypad, false},
      {"ctrl+shift+return", true, 1, Qt::Key_Return, shift | Qt::ControlModifier, false},
      {"shift+return on a row that may not", true, 2, Qt::Key_Return, shift, false},
      {"shift+return with no row selected", true, -1, Qt::Key_Return, shift, false},
      {"shift+return, no rows offered", false, 1, Qt::Key_Return, shift, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    L().SetStartOverRow(step.offered ? std::function<bool(int)>([](int row) { return row != 2; })
                                     : nullptr);
    L().SetItemIndex(step.selected);
    clicks.clear();
    startOvers.clear();
    QKeyEvent press(QEvent::KeyPress, step.key, step.modifiers);
    QApplication::sendEvent(&L(), &press);
    QCoreApplication::processEvents();
    EXPECT_EQ(startOvers.count(), step.startsOver ? 1 : 0);
    EXPECT_EQ(press.isAccepted(), step.startsOver);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(L().ItemIndex(), step.selected);
  }
}

// The context menu: from a right click (for its row) or the keyboard (for
// the selected row), it selects its row without a Click and has one entry,
// which starts the row over; none opens where no row may be started over.
TEST_F(ListBoxTest, ContextMenuStartsItsRowOver) {
  QSignalSpy clicks(&L(), &TListBox::Click);
  QSignalSpy startOvers(&L(), &TListBox::StartOver);
  auto select = [&](int row) { L().SetItemIndex(row); };
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(&L(), k, m); };
  auto rightClick = [&](int row) { RightClick(RowRect(row).center()); };
  struct Case {
    const char* what;
    bool offered;  // SetStartOverRow was given rows, all but row 4
    std::function<void()> open;
    bool menu;
    int index;  // ItemIndex once opened
    MenuEnd end = MenuEnd::kChoose;
  };
  const Case cases[] = {
      {"right click", true, [&] { rightClick(2); }, true, 2},
      {"right click on the selected row", true, [&] { rightClick(0); }, true, 0},
      {"right click, escape", true, [&] { rightClick(3); }, true, 3, MenuEnd::kEscape},
      {"right click, refill", true, [&] { rightClick(1); }, true, 1, MenuEnd::kRefill},
      {"menu key", true, [&] { select(1), key(Qt::Key_Menu); }, true, 1},
      {"shift+F10", true, [&] { select(3), key(Qt::Key_F10, Qt::ShiftModifier); }, true, 3},
      {"the platform's keyboard menu event", true, [&] { select(2), KeyboardMenuEvent(); }, true,
       2},
      {"right click on a row that may not", true, [&] { rightClick(4); }, false, 0},
      {"right click below the rows", true,
       [&] { RightClick(QPoint(20, RowRect(4).bottom() + 20)); }, false, 0},
      {"menu key, no row selected", true, [&] { select(-1), key(Qt::Key_Menu); }, false, -1},
      {"no rows offered: right click", false, [&] { rightClick(2); }, false, 0},
      {"no rows offered: menu key", false, [&] { select(1), key(Qt::Key_Menu); }, false, 1},
      {"no rows offered: keyboard menu event", false, [&] { KeyboardMenuEvent(); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    L().Assign({"zero", "one", "two", "three", "four"});
    L().SetStartOverRow(c.offered ? std::function<bool(int)>([](int row) { return row != 4; })
                                  : nullptr);
    select(0);
    clicks.clear();
    startOvers.clear();
    c.open();
    EXPECT_EQ(L().ItemIndex(), c.index);
    EXPECT_EQ(QApplication::activePopupWidget() != nullptr, c.menu);
    EXPECT_EQ(startOvers.count(), 0);
    if (c.menu) EndMenu(c.end);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(startOvers.count(), c.menu && c.end == MenuEnd::kChoose ? 1 : 0);
    EXPECT_EQ(clicks.count(), 0);  // a right click plays nothing
    EXPECT_EQ(L().ItemIndex(), c.menu && c.end == MenuEnd::kRefill ? -1 : c.index);
  }
}

// A row's own menu entries (SetRowActions) follow the start-over entry; a
// row with either kind has a menu, and each entry runs for its own row.
TEST_F(ListBoxTest, RowEntriesJoinTheMenuAfterStartingOver) {
  QSignalSpy startOvers(&L(), &TListBox::StartOver);
  L().Assign({"zero", "one", "two", "three"});
  L().SetStartOverRow([](int row) { return row <= 1; });
  std::vector<int> ran;
  L().SetRowActions([&](int row) {
    if (row == 0 || row == 3) return std::vector<TRowAction>{};
    return std::vector<TRowAction>{
        {"entry " + QString::number(row), [&ran, row] { ran.push_back(row); }}};
  });
  struct Case {
    int row;
    QStringList entries;  // none: no menu
  };
  const Case cases[] = {
      {0, {"最初から再生"}},
      {1, {"最初から再生", "entry 1"}},
      {2, {"entry 2"}},
      {3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    RightClick(RowRect(c.row).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu != nullptr, !c.entries.isEmpty());
    if (!menu) continue;
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_EQ(entries, c.entries);
    QAction* last = menu->actions().last();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(startOvers.count(), 1) << "row 0's only entry";
  // Without entries of either kind no row has a menu.
  L().SetStartOverRow(nullptr);
  L().SetRowActions(nullptr);
  L().SetItemIndex(1);
  QTest::keyClick(&L(), Qt::Key_Menu);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The rows shown are a view (an order, then a filter) over the rows
// received; every row is still named by its index among those: the
// selection, a click, the marks, the menu's row and what screen readers see.
TEST_F(ListBoxTest, AViewShowsRowsInItsOrderAndNamesThemByIndex) {
  L().Assign({"zero", "one", "two", "three", "four", "five"});
  QSignalSpy clicks(&L(), &TListBox::Click);
  QSignalSpy replaced(&L(), &TListBox::RowsReplaced);
  std::set<int> asked;
  L().SetRowMarks([&](int row) {
    asked.insert(row);
    return TRowMark{0, false, QString::number(row)};
  });
  auto shown = [&] {
    std::vector<int> rows;
    for (int i = 0; i < L().ShownCount(); ++i) rows.push_back(L().IndexOfShown(i));
    return rows;
  };
  auto accessible = [&] {
    QStringList names;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&L());
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    return names.join('|');
  };
  // Unknown and repeated indexes are dropped; the rows left out follow.
  L().SetOrder({4, 2, 9, 4, -1, 0});
  EXPECT_EQ(shown(), (std::vector<int>{4, 2, 0, 1, 3, 5}));
  L().SetItemIndex(2);
  L().SetFilter({true, false, true, true, true, false});
  EXPECT_EQ(shown(), (std::vector<int>{4, 2, 0, 3}));
  EXPECT_TRUE(L().Filtered());
  EXPECT_EQ(L().ItemIndex(), 2) << "the selection stays with its row";
  EXPECT_EQ(L().ShownOf(3), 3);
  EXPECT_EQ(L().ShownOf(1), -1);
  EXPECT_EQ(accessible(), "four, 4|two, 2|zero, 0|three, 3");
  // A click on the last row shown names its index.
  QTest::mouseClick(L().viewport(), Qt::LeftButton, {}, RowRect(3).center());
  EXPECT_EQ(L().ItemIndex(), 3);
  EXPECT_EQ(clicks.count(), 1);
  asked.clear();
  Grab();
  EXPECT_EQ(asked, (std::set<int>{4, 2, 0, 3})) << "marks are asked for by index";
  // Selecting a row that is not shown selects none; the order stays when
  // the filter goes, and the selection with it.
  L().SetItemIndex(1);
  EXPECT_EQ(L().ItemIndex(), -1);
  L().SetItemIndex(0);
  L().ClearFilter();
  EXPECT_EQ(shown(), (std::vector<int>{4, 2, 0, 1, 3, 5}));
  EXPECT_EQ(L().ItemIndex(), 0);
  // A filter out of the selected row leaves none selected.
  L().SetFilter({false, true});
  EXPECT_EQ(shown(), (std::vector<int>{1}));
  EXPECT_EQ(L().ItemIndex(), -1);
  EXPECT_EQ(replaced.count(), 0);
  // New rows come as received, with no filter.
  L().Assign({"a", "b", "c"});
  EXPECT_EQ(replaced.count(), 1);
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(L().Filtered());
  L().SetOrder({});
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(clicks.count(), 1);
}

// The menu opened on a row shown elsewhere starts that row over.
TEST_F(ListBoxTest, ContextMenuOfAViewNamesItsRowsIndex) {
  L().Assign({"zero", "one", "two", "three"});
  L().SetStartOverRow([](int) { return true; });
  L().SetOrder({3, 2, 1, 0});
  L().SetFilter({true, true, false, true});
  QSignalSpy startOvers(&L(), &TListBox::StartOver);
  RightClick(RowRect(1).center());  // "one", shown second
  EXPECT_EQ(L().ItemIndex(), 1);
  EndMenu(MenuEnd::kChoose);
  EXPECT_EQ(startOvers.count(), 1);
  EXPECT_EQ(L().ItemIndex(), 1);
}

}  // namespace
