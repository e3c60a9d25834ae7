// The owner-drawn list box: rows kept as received bytes, drawn with shading
// and black text, measured once from their word-wrapped text, and the Click
// signal raised for the user's selection changes only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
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

}  // namespace
