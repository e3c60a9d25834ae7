#pragma once

#include <optional>
#include <span>

// One character of a row as the word-wrapping layout sees it.
struct TCharBox {
  double advance = 0;        // its width, kerning with the next character included
  double overhang = 0;       // how far its ink reaches past its advance (0 or more)
  bool space = false;        // a blank the line may break after
  bool breakBefore = false;  // a line may break right before it
};

// How many lines word wrap makes of `chars` in a line `width` wide, in the
// toolkit's greedy way: a line takes word after word while the line so far,
// the blanks in between and the next word (with the ink of its last
// character) fit; a word that fits no line stays whole on a line of its own;
// blanks at the end of a line hang past it.
//
// The widths are estimates good to within `tolerance`. Whenever a decision
// lies that close to the edge, or blanks alone fill a line, the count is not
// certain and none is given: the caller then lays the row out exactly.
[[nodiscard]] std::optional<int> CountWrappedLines(std::span<const TCharBox> chars, double width,
                                                   double tolerance);
