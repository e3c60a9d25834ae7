// Word wrap counted from character widths, in the toolkit's greedy way: the
// rules that decide where a line ends, and the decisions too close to call.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/LineCount.h"

namespace {

// Each character of `text` 10 wide; ' ' is a blank, '|' (taking no room)
// marks a break opportunity before the next character, '^' gives the
// character before it 3 of ink past its advance.
std::vector<TCharBox> Boxes(const std::string& text) {
  std::vector<TCharBox> boxes;
  bool breakNext = false;
  for (const char c : text) {
    if (c == '|') {
      breakNext = true;
      continue;
    }
    if (c == '^') {
      boxes.back().overhang = 3;
      continue;
    }
    TCharBox box;
    box.advance = 10;
    box.space = c == ' ';
    box.breakBefore = breakNext;
    breakNext = false;
    boxes.push_back(box);
  }
  return boxes;
}

struct LineCase {
  const char* name;
  const char* text;
  double width;
  std::optional<int> lines;
};

class LineCountTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineCountTest, CountsLinesAsWordWrapDoes) {
  const LineCase& c = GetParam();
  EXPECT_EQ(CountWrappedLines(Boxes(c.text), c.width, 1.0), c.lines) << c.text;
}

const LineCase kLineCases[] = {
    {"FitsOnOneLine", "ab cd", 55, 1},
    {"NextWordGoesToTheNextLine", "ab cd", 45, 2},
    {"BlanksBetweenWordsCount", "ab    cd", 75, 2},
    {"TrailingBlanksHang", "abcd    ", 45, 1},
    {"AWordWiderThanTheLineStaysWhole", "abcdefgh ij", 35, 2},
    {"LongWordAfterAShortOneStartsALine", "ab cdefgh", 35, 2},
    {"BreaksBetweenIdeographs", "a|b|c|d|e|f", 25, 3},
    {"NoOpportunityNoBreak", "abcdef", 25, 1},
    {"InkPastTheEdgeMovesTheWord", "ab cd^", 51, 2},
    {"InkInsideTheWordDoesNotCount", "ab c^d", 52, 1},
    {"TooCloseToTheEdgeIsNotDecided", "ab cd", 50.5, std::nullopt},
    {"BlanksWiderThanTheLineAreNotFollowed", "ab      cd", 55, std::nullopt},
    {"ManyLines", "aa bb cc dd ee ff", 25, 6},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineCountTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
