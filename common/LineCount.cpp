#include "common/LineCount.h"

#include <cmath>
#include <cstddef>

std::optional<int> CountWrappedLines(std::span<const TCharBox> chars, double width,
                                     double tolerance) {
  int lines = 1;
  double line = 0;    // the words and blanks the current line has taken
  double blanks = 0;  // blanks after them, not yet taken
  bool lineHasText = false;
  const std::size_t count = chars.size();
  std::size_t i = 0;
  while (i < count) {
    if (chars[i].space) {
      for (; i < count && chars[i].space; ++i) blanks += chars[i].advance;
      // Blanks wider than the line end it; too rare to follow.
      if (blanks + tolerance > width) return std::nullopt;
      continue;
    }
    // A word: up to the next blank or break opportunity.
    double word = chars[i].advance;
    std::size_t end = i + 1;
    for (; end < count && !chars[end].space && !chars[end].breakBefore; ++end) {
      word += chars[end].advance;
    }
    if (lineHasText) {
      const double needed = line + blanks + word + chars[end - 1].overhang;
      if (std::abs(needed - width) <= tolerance) return std::nullopt;
      if (needed > width) {
        // The word starts the next line; the blanks hang at the end of this one.
        ++lines;
        line = word;
        blanks = 0;
        i = end;
        continue;
      }
    }
    line += blanks + word;
    blanks = 0;
    lineHasText = true;
    i = end;
  }
  return lines;
}
