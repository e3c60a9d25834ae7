#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/ListText.h"

using namespace std::string_literals;

namespace {

using Rows = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  char separator;
  Rows rows;
};

// Shift_JIS texts: テスト, 地デジ, and 表 whose trail byte is a backslash.
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";
const std::string kChideji = "\x92\x6E\x83\x66\x83\x57";
const std::string kHyou = "\x95\x5C";

const std::vector<SplitCase> kSplitCases = {
    // Separators, order and empty rows.
    {"ThreeRows", "a\fb\fc", '\f', {"a", "b", "c"}},
    {"EmptyRowBetweenSeparators", "a\f\fb", '\f', {"a", "", "b"}},
    {"SingleSeparatorGivesTwoEmptyRows", "\f", '\f', {"", ""}},
    {"LeadingSeparatorGivesEmptyFirstRow", "\fa", '\f', {"", "a"}},
    {"TrailingSeparatorGivesEmptyLastRow", "a\fb\f", '\f', {"a", "b", ""}},
    {"EmptyBodyHasNoRows", "", '\f', {}},
    {"SingleRow", "abc", '\f', {"abc"}},
    // Nothing is trimmed: blanks, tabs, CR and LF belong to the row.
    {"BlanksAndLineEndsKept", " a b\t\r\n\f\r\nc\r\n", '\f', {" a b\t\r\n", "\r\nc\r\n"}},
    // Quoted rows.
    {"QuotedRowHoldsSeparator", "\"a\fb\"\fc", '\f', {"a\fb", "c"}},
    {"DoubledQuoteIsOneQuote", "\"say \"\"hi\"\"\"\fx", '\f', {"say \"hi\"", "x"}},
    {"OnlyTwoQuotesIsEmptyRow", "\"\"", '\f', {""}},
    {"TwoEmptyQuotedRows", "\"\"\f\"\"", '\f', {"", ""}},
    {"FourQuotesIsOneQuote", "\"\"\"\"", '\f', {"\""}},
    {"QuotedRowThenTrailingSeparator", "\"ab\"\f", '\f', {"ab", ""}},
    // Bytes after the closing quote form a row of their own.
    {"TextAfterClosingQuoteIsOwnRow", "\"ab\"cd", '\f', {"ab", "cd"}},
    {"SeparatorRightAfterClosingQuote", "\"ab\"\fcd", '\f', {"ab", "cd"}},
    {"TextAfterClosingQuoteThenMore", "\"ab\"cd\fe", '\f', {"ab", "cd", "e"}},
    {"TextAfterClosingQuoteThenTrailingSeparator", "\"ab\"cd\f", '\f', {"ab", "cd", ""}},
    {"QuoteInTextAfterClosingQuoteIsOrdinary", "\"ab\"c\"d\fe", '\f', {"ab", "c\"d", "e"}},
    // Unterminated quotes take the rest of the body.
    {"UnterminatedQuoteTakesRest", "\"a\fb\fc", '\f', {"a\fb\fc"}},
    {"UnterminatedQuoteWithDoubledQuote", "\"a\"\"b\fc", '\f', {"a\"b\fc"}},
    {"UnterminatedQuoteEndingInDoubledQuote", "\"ab\"\"", '\f', {"ab\""}},
    {"LoneQuote", "\"", '\f', {""}},
    {"LoneQuoteAfterSeparator", "a\f\"", '\f', {"a", ""}},
    // A quote anywhere but at the start of a row is ordinary.
    {"QuotesInsideRowAreOrdinary", "a\"b\fc\"\f\"\"x", '\f', {"a\"b", "c\"", "", "x"}},
    {"BlankBeforeQuoteMakesRowUnquoted", " \"a\fb\"", '\f', {" \"a", "b\""}},
    // A NUL ends the list.
    {"NulAtStartGivesNoRows", "\0a\fb"s, '\f', {}},
    {"NulInMiddleEndsList", "a\0b\fc"s, '\f', {"a"}},
    {"NulAfterSeparatorLeavesEmptyLastRow", "a\f\0b"s, '\f', {"a", ""}},
    {"NulAtEnd", "a\fb\0"s, '\f', {"a", "b"}},
    {"NulInsideQuotesEndsList", "\"a\0b\"\fc"s, '\f', {"a"}},
    // Code page 932 double-byte characters never split.
    {"ShiftJisRows", kTesuto + "\f" + kChideji + "\f" + kHyou, '\f', {kTesuto, kChideji, kHyou}},
    {"ShiftJisQuotedWithBackslashTrailByte",
     "\"" + kHyou + "\f" + kHyou + "\"\f" + kTesuto,
     '\f',
     {kHyou + "\f" + kHyou, kTesuto}},
    {"ShiftJisWithQuotesInside",
     kChideji + "\"" + kTesuto + "\"",
     '\f',
     {kChideji + "\"" + kTesuto + "\""}},
    // With one separator the other byte is ordinary.
    {"CommaIsOrdinaryInFormFeedList", "a,b\fc", '\f', {"a,b", "c"}},
    {"FormFeedIsOrdinaryInCommaList", "a\fb,c", ',', {"a\fb", "c"}},
    // The port box: comma separated, blanks kept, a trailing comma adds an item.
    {"PortBoxOneItem", "40001", ',', {"40001"}},
    {"PortBoxTwoItems", "40001,40005", ',', {"40001", "40005"}},
    {"PortBoxTrailingComma", "40001,", ',', {"40001", ""}},
    {"PortBoxThreeItems", "1,2,3", ',', {"1", "2", "3"}},
    {"PortBoxEmpty", "", ',', {}},
    {"PortBoxBlanksBelongToItems", " 40001, 40005", ',', {" 40001", " 40005"}},
    {"PortBoxOnlyComma", ",", ',', {"", ""}},
    {"PortBoxQuotedItemHoldsComma", "\"1,2\",3", ',', {"1,2", "3"}},
};

class ListTextSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ListTextSplitTest, GivesRows) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(SplitListText(c.text, c.separator).ToVector(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListTextSplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ListTextSplitTest, DefaultSeparatorIsFormFeed) {
  EXPECT_EQ(SplitListText("a\fb,c").ToVector(), (Rows{"a", "b,c"}));
}

// The view may point into a larger buffer: nothing past its end is read.
TEST(ListTextSplitTest, StopsAtEndOfView) {
  const std::string buffer = "a\f\"b\"c\fd";
  EXPECT_EQ(SplitListText(std::string_view(buffer).substr(0, 2)).ToVector(), (Rows{"a", ""}));
  EXPECT_EQ(SplitListText(std::string_view(buffer).substr(0, 3)).ToVector(), (Rows{"a", ""}));
  EXPECT_EQ(SplitListText(std::string_view(buffer).substr(0, 5)).ToVector(), (Rows{"a", "b"}));
}

// ---- The first rows up to a bound -----------------------------------------

struct FirstRowsCase {
  const char* name;
  std::string text;
  size_t maxRows;
  Rows rows;
  bool more;
  char separator = '\f';
};

void PrintTo(const FirstRowsCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<FirstRowsCase> kFirstRowsCases = {
    {"FewerThanTheBound", "a\fb", 3, {"a", "b"}, false},
    {"ExactlyTheBound", "a\fb\fc", 3, {"a", "b", "c"}, false},
    {"OneOver", "a\fb\fc\fd", 3, {"a", "b", "c"}, true},
    {"TrailingSeparatorIsOneOver", "a\fb\fc\f", 3, {"a", "b", "c"}, true},
    {"EmptyRowsOver", "\f\f\f\f", 2, {"", ""}, true},
    {"QuotedRowHoldingSeparatorsAtTheBound", "\"a\fb\"\fc", 1, {"a\fb"}, true},
    {"TextAfterClosingQuoteIsOneOver", "\"ab\"cd", 1, {"ab"}, true},
    {"TextAfterClosingQuoteAtTheBound", "\"ab\"cd", 2, {"ab", "cd"}, false},
    {"UnterminatedQuoteAtTheBound", "a\f\"b\fc", 2, {"a", "b\fc"}, false},
    {"NulEndsTheListBeforeTheBound", "a\fb\0\fc\fd"s, 2, {"a", "b"}, false},
    {"BoundZero", "a", 0, {}, true},
    {"BoundZeroEmptyText", "", 0, {}, false},
    {"CommaSeparated", "1,2,3", 2, {"1", "2"}, true, ','},
};

class ListTextFirstRowsTest : public ::testing::TestWithParam<FirstRowsCase> {};

TEST_P(ListTextFirstRowsTest, TakesRowsUpToTheBound) {
  const FirstRowsCase& c = GetParam();
  const TFirstRows first = SplitFirstRows(c.text, c.maxRows, c.separator);
  EXPECT_EQ(first.rows.ToVector(), c.rows);
  EXPECT_EQ(first.more, c.more);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListTextFirstRowsTest, ::testing::ValuesIn(kFirstRowsCases),
                         [](const ::testing::TestParamInfo<FirstRowsCase>& info) {
                           return std::string(info.param.name);
                         });

// Every text of the split table at every bound: the first rows of the whole
// split, in order, and "more" exactly when some were left.
TEST(ListTextFirstRowsTest, AreTheFirstRowsOfTheWholeSplit) {
  for (const SplitCase& c : kSplitCases) {
    for (size_t bound = 0; bound <= c.rows.size() + 1; ++bound) {
      SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(bound));
      const TFirstRows first = SplitFirstRows(c.text, bound, c.separator);
      const size_t taken = std::min(bound, c.rows.size());
      EXPECT_EQ(first.rows.ToVector(), Rows(c.rows.begin(), c.rows.begin() + ptrdiff_t(taken)));
      EXPECT_EQ(first.more, c.rows.size() > bound);
    }
  }
}

// Sixteen million empty rows, a body under the reply limit: the split stops
// at the bound.
TEST(ListTextFirstRowsTest, HugeCountStopsAtTheBound) {
  const std::string text(16'000'000, '\f');
  const TFirstRows first = SplitFirstRows(text, 1'000'000);
  ASSERT_EQ(first.rows.Count(), 1'000'000u);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.rows[0], "");
  EXPECT_EQ(first.rows[999'999], "");
}

struct BreakCase {
  const char* name;
  std::string text;
  std::string expected;
};

const std::vector<BreakCase> kBreakCases = {
    {"Small", "a<br>b", "a\r\nb"},
    {"MixedCase", "a<bR>b<BR>c<Br>d", "a\r\nb\r\nc\r\nd"},
    {"OnlyTag", "<br>", "\r\n"},
    {"Adjacent", "<br><br>", "\r\n\r\n"},
    {"InsideAngleBrackets", "<<br>>", "<\r\n>"},
    {"ReplacedTextNotSearchedAgain", "<<br>br>", "<\r\nbr>"},
    {"SlashFormUnchanged", "a<br/>b", "a<br/>b"},
    {"SlashBlankFormUnchanged", "a<br />b", "a<br />b"},
    {"BlankAfterOpenUnchanged", "a< br>b", "a< br>b"},
    {"BlankInsideUnchanged", "<b r>", "<b r>"},
    {"CutOffAtEnd", "a<br", "a<br"},
    {"CutOffAfterB", "a<b", "a<b"},
    {"LoneOpen", "<", "<"},
    {"NoOpen", "br>", "br>"},
    {"OtherTagUnchanged", "<bx>", "<bx>"},
    {"Empty", "", ""},
    {"AcrossSeparatorsAndQuotes", "\"x<br>y\"\fz<BR>", "\"x\r\ny\"\fz\r\n"},
    {"ShiftJisAround", kTesuto + "<br>" + kHyou, kTesuto + "\r\n" + kHyou},
    {"NulKept", "a\0<br>"s, "a\0\r\n"s},
};

class ListTextReplaceLineBreakTagsTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(ListTextReplaceLineBreakTagsTest, Replaces) {
  EXPECT_EQ(ReplaceLineBreakTags(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListTextReplaceLineBreakTagsTest, ::testing::ValuesIn(kBreakCases),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.name);
                         });

// A channel list: the tags are replaced on the whole body first, so a line
// break never starts a new row, inside or outside quotes.
TEST(ListTextChannelListTest, LineBreakTagsGiveMultiLineRows) {
  const std::string body = "NHK<br>" + kChideji + "\f\"BS<BR>\f" + kTesuto + "\"\fCS";
  EXPECT_EQ(SplitListText(ReplaceLineBreakTags(body)).ToVector(),
            (Rows{"NHK\r\n" + kChideji, "BS\r\n\f" + kTesuto, "CS"}));
}

}  // namespace
