// Finding rows as a Japanese user types: the folding that makes letter
// case, full and half width, hiragana and katakana and compatibility forms
// alike, the words of a query, natural name order, the File page's orders,
// and the finder's thread, which hands over only the newest result.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "find/FoldedRows.h"
#include "find/Folding.h"
#include "find/RowFinder.h"
#include "rows/RowLayout.h"
#include "support/Cp932.h"
#include "tests/ui/UiTestSupport.h"

namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Whether the row (code page 932 bytes, shown as the list shows them) is
// found by the query.
bool Found(const std::string& rowBytes, const QString& query) {
  return HoldsAllWords(FoldForFind(RowDisplayText(rowBytes)), FindWords(query));
}

std::string Cp932(const char* utf8) {
  return ToCp932(U(utf8));
}

TEST(FindTest, MatchesAsAJapaneseUserTypes) {
  struct Case {
    const char* what;
    const char* row;  // UTF-8, sent as code page 932
    const char* query;
    bool found;
  };
  const Case cases[] = {
      {"letter case", "NHK News", "nhk news", true},
      {"letter case, the other way", "nhk", "NHK", true},
      {"full width letters", "NHKニュース", "ＮＨＫ", true},
      {"full width row, ASCII query", "ＮＨＫニュース", "nhk", true},
      {"half width katakana", "カタカナ", "ｶﾀｶﾅ", true},
      {"half width voiced katakana", "ガッコウ", "ｶﾞｯｺｳ", true},
      {"full width digits", "第12話", "１２", true},
      {"hiragana finds katakana", "ドラマ", "どらま", true},
      {"katakana finds hiragana", "どらま", "ドラマ", true},
      {"compatibility form", "(株)テレビ", "㈱", true},
      {"compatibility form, the other way", "㈱テレビ", "(株)", true},
      {"every folding at once", "ＮＨＫドラマ第１２話", "nhk　ﾄﾞﾗﾏ 12", true},
      {"words in any order", "NHK ドラマ 第1話", "第1話 どらま nhk", true},
      {"ideographic blank between words", "アニメ 第3話", "第3話　あにめ", true},
      {"no match", "ドラマ", "アニメ", false},
      {"every word must match", "ドラマ", "どらま あにめ", false},
      {"a sound mark is not its vowel", "ゲーム", "げえむ", false},
      {"voiced is not unvoiced", "ガッコウ", "かっこう", false},
      {"empty query", "ドラマ", "", true},
      {"blanks only", "ドラマ", " 　 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Found(Cp932(c.row), U(c.query)), c.found);
  }
}

// A lead byte with no trail byte (cut at the row's end, or followed by a
// byte no trail byte can be) is shown as a replacement character: the
// rest of the row is still found, and the broken byte finds nothing.
TEST(FindTest, ABrokenDoubleByteCharacterMatchesNothingItIsNot) {
  struct Case {
    std::string row;
    const char* query;
    bool found;
  };
  const std::string drama = Cp932("ドラマ");
  const Case cases[] = {
      {drama + "\x83", "ドラマ", true},
      {drama + "\x83", "ドラマア", false},
      {"\x83 NHK", "nhk", true},
      {"\x83 NHK", "ア", false},
      {"\x83", "", true},
      {"\xFF\xFE", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Found(c.row, U(c.query)), c.found);
  }
}

// A row is found by what the list shows of it: its first 64 KiB.
TEST(FindTest, ALongRowIsFoundByWhatItShows) {
  const std::string filler(kMaxShownRowBytes - 6, 'x');
  const std::string whole = filler + Cp932("ドラマ");  // exactly 64 KiB
  ASSERT_EQ(whole.size(), kMaxShownRowBytes);
  EXPECT_TRUE(Found(whole, U("どらま")));
  EXPECT_TRUE(Found(whole, U("X ドラマ")));
  EXPECT_FALSE(Found(whole + "NHK", U("nhk"))) << "past what is shown";
  EXPECT_TRUE(Found(whole + "NHK", U("ドラマ")));
}

TEST(FindTest, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;  // a comes before b
  };
  const Case cases[] = {
      {"第2話", "第10話"},
      {"第２話", "第10話"},  // full-width digits, once folded
      {"第9話", "第１０話"},
      {"a1", "a01"},  // the same number: fewer leading zeros first
      {"a01a", "a1b"},
      {"a2", "a10"},
      {"a", "a0"},
      {"", "a"},
      {"1", "a"},
      {"abc", "abd"},
      {"99999999999999999999", "100000000000000000000"},
      {"x9y9", "x9y10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    const QString a = FoldForFind(U(c.a)), b = FoldForFind(U(c.b));
    EXPECT_LT(NaturalCompare(a, b), 0);
    EXPECT_GT(NaturalCompare(b, a), 0);
    EXPECT_EQ(NaturalCompare(a, a), 0);
  }
}

TFoldedRows FoldedOf(const QStringList& rows) {
  return *TFoldedRows::Fold(
      int(rows.size()), [&](int i) { return QStringView(rows[i]); }, {}, 2);
}

// ".." first and folders above recordings in every order; equal names keep
// the server's order. By length, the longest running time first; rows of
// equal length, and those of no known length (not yet asked, failed, no
// entry) after them, keep the server's order.
TEST(FindTest, FileOrders) {
  const QStringList rows = {U("第10話.ts"), U(".."),    U("/sub10"),
                            U("第２話.ts"), U("/sub2"), U("long name of it.ts"),
                            U("b.ts"),      U("B.ts")};
  const std::vector<uint8_t> groups = {2, 0, 1, 2, 1, 2, 2, 2};
  const TFoldedRows folded = FoldedOf(rows);
  ASSERT_EQ(folded.Count(), rows.size());
  EXPECT_EQ(folded.Row(3), U("第2話.ts"));
  EXPECT_EQ(OrderRows(folded, groups, TRowOrder::Server), std::vector<int>{});
  EXPECT_EQ(OrderRows(folded, groups, TRowOrder::Name), (std::vector<int>{1, 4, 2, 6, 7, 5, 3, 0}));
  struct LengthCase {
    std::vector<int32_t> lengths;
    std::vector<int> order;
  };
  const LengthCase byLength[] = {
      {{}, {1, 2, 4, 0, 3, 5, 6, 7}},
      {{1800, -1, -1, 3600, -1, -1, 1800}, {1, 2, 4, 3, 0, 6, 5, 7}},
      {{0, 9, 9, -7, 9, 59, 60, 61}, {1, 2, 4, 7, 6, 5, 0, 3}},
      {{-1, -1, -1, -1, -1, -1, 2, -1}, {1, 2, 4, 6, 0, 3, 5, 7}},
  };
  for (const LengthCase& c : byLength) {
    EXPECT_EQ(OrderRows(folded, groups, TRowOrder::Length, c.lengths), c.order)
        << ::testing::PrintToString(c.lengths);
  }
  EXPECT_EQ(OrderRows(folded, groups, TRowOrder::Name, {}, [] { return true; }), std::nullopt);
  const std::optional<std::vector<bool>> matches = MatchRows(folded, FindWords(U("ts b")));
  ASSERT_TRUE(matches);
  EXPECT_EQ(*matches, (std::vector<bool>{false, false, false, false, false, false, true, true}));
}

// Many rows, folded on two threads, keep their order and their ends.
TEST(FindTest, FoldingOnThreadsKeepsEveryRow) {
  QStringList rows;
  for (int i = 0; i < 5000; ++i) rows << (i % 2 ? U("ｶﾅ%1").arg(i) : U("Row%1").arg(i));
  const TFoldedRows folded = FoldedOf(rows);
  ASSERT_EQ(folded.Count(), 5000);
  EXPECT_EQ(folded.Row(0), U("row0"));
  EXPECT_EQ(folded.Row(2501), U("かな2501"));
  EXPECT_EQ(folded.Row(4999), U("かな4999"));
}

// The finder hands over the newest query's result for the newest rows only.
TEST(FindTest, FinderHandsOverOnlyTheNewestResult) {
  QObject receiver;
  QStringList rows = {U("ドラマ"), U("アニメ"), U("ニュース")};
  std::vector<std::string> results;
  TRowFinder finder(&receiver);
  finder.SetRows({int(rows.size()), [&](int i) { return QStringView(rows[i]); }, {}});
  auto record = [&](const char* name) {
    return [&, name](std::vector<bool> m) {
      std::string r = name;
      for (const bool b : m) r += b ? '1' : '0';
      results.push_back(r);
    };
  };
  finder.Find(U("あ"), record("a:"));
  finder.Find(U("にゅ"), record("nyu:"));
  ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }));
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(results, std::vector<std::string>{"nyu:001"});
  // New rows drop what was asked of the old ones.
  results.clear();
  finder.Find(U("ま"), record("old:"));
  finder.SetRows({1, [&](int) { return QStringView(rows[1]); }, {}});
  finder.Find(U("に"), record("new:"));
  ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }));
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(results, std::vector<std::string>{"new:1"});
  std::vector<int> order;
  finder.SetRows({int(rows.size()), [&](int i) { return QStringView(rows[i]); }, {}});
  finder.Order(TRowOrder::Name, {}, {}, [&](std::vector<int> o) { order = std::move(o); });
  ASSERT_TRUE(WaitUntil([&] { return !order.empty(); }));
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
  order.clear();
  finder.Order(TRowOrder::Length, {}, {60, -1, 3600},
               [&](std::vector<int> o) { order = std::move(o); });
  ASSERT_TRUE(WaitUntil([&] { return !order.empty(); }));
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
}

// Rows made only of characters that NFKC and case folding leave alone are
// folded the short way; for every such character, and for them among
// others, the result is the long way's.
TEST(FindTest, TheShortWayFoldsAsTheLongWay) {
  auto longWay = [](const QString& text) {
    QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (QChar& c : folded) {
      const char16_t u = c.unicode();
      if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE) c = QChar(char16_t(u - 0x60));
    }
    return folded;
  };
  int differing = 0;
  for (char32_t u = 0x20; u < 0x10000; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    const QString alone = QString(QChar(static_cast<char16_t>(u)));
    const QString among = U("Aア") + alone + U("第1");
    if (FoldForFind(alone) != longWay(alone) || FoldForFind(among) != longWay(among)) {
      if (++differing <= 5) ADD_FAILURE() << "U+" << std::hex << uint32_t(u);
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
