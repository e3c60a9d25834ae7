// Feeds arbitrary bytes to the list splitter (with both separators) and to
// the line break replacement, and checks them against plain byte-by-byte
// readings of the same rules plus a few invariants.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ListText.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Splits the plain way, one byte at a time, to set against SplitListText. Only the text before the
// first NUL counts. An empty body gives no rows at all, while a body of a single separator gives
// two empty ones.
std::vector<std::string> ReferenceSplit(std::string_view body, char separator) {
  body = body.substr(0, body.find('\0'));
  std::vector<std::string> rows;
  if (body.empty()) return rows;
  size_t i = 0;
  const size_t n = body.size();
  for (;;) {
    std::string row;
    if (i < n && body[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (body[i] != '"') {
          row += body[i++];
        } else if (i + 1 < n && body[i + 1] == '"') {
          row += '"';
          i += 2;
        } else {
          ++i;
          closed = true;
          break;
        }
      }
      rows.push_back(row);
      // A quote left open has swallowed everything to the end of the body, separators included, so
      // no further row can follow.
      if (!closed) return rows;
      // Text between a closing quote and the next separator becomes a row of its own: with ',' the
      // body "a"b,c gives a, b and c.
      if (i < n && body[i] != separator) {
        std::string rest;
        while (i < n && body[i] != separator) rest += body[i++];
        rows.push_back(rest);
      }
    } else {
      while (i < n && body[i] != separator) row += body[i++];
      rows.push_back(row);
    }
    // The end is tested before the separator is stepped over, so a trailing separator still brings
    // one more pass and an empty last row: "a," gives "a" and "".
    if (i >= n) return rows;
    ++i;
  }
}

bool IsTagAt(std::string_view text, size_t i) {
  // Setting bit 0x20 folds B and R to lower case, so <BR> and <bR> match too.
  return i + 3 < text.size() && text[i] == '<' && (text[i + 1] | 0x20) == 'b' &&
         (text[i + 2] | 0x20) == 'r' && text[i + 3] == '>';
}

void CheckSplit(std::string_view input, char separator) {
  const std::vector<std::string> rows = SplitListText(input, separator).ToVector();
  Check(rows == ReferenceSplit(input, separator));

  // Up to a bound: the first rows of the whole split, and "more" exactly
  // when some were left.
  for (const size_t bound : {size_t(0), size_t(1), rows.size() / 2, rows.size()}) {
    const TFirstRows first = SplitFirstRows(input, bound, separator);
    // A bound of 1 is above the row count when the body is empty, hence the minimum.
    const size_t taken = std::min(bound, rows.size());
    Check(first.rows.ToVector() ==
          std::vector<std::string>(rows.begin(), rows.begin() + std::ptrdiff_t(taken)));
    Check(first.more == (rows.size() > bound));
  }

  const std::string_view body = input.substr(0, input.find('\0'));
  Check(rows.empty() == body.empty());
  size_t total = 0;
  for (const std::string& row : rows) total += row.size();
  Check(total <= body.size());

  // Without quotes the rows and separators give back the body exactly.
  if (body.find('"') == std::string_view::npos) {
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) joined += separator;
      joined += rows[i];
    }
    Check(joined == body);
    // Rows outnumber separators by one unless the body is empty: "a,b" has 2 bytes in its rows and
    // 2 rows, which equals its 3 bytes plus 1.
    Check(total + rows.size() == body.size() + (body.empty() ? 0 : 1));
  }
}

void CheckLineBreaks(std::string_view input) {
  const std::string out = ReplaceLineBreakTags(input);
  size_t tags = 0;
  std::string expected;
  for (size_t i = 0; i < input.size();) {
    if (IsTagAt(input, i)) {
      expected += "\r\n";
      i += 4;
      ++tags;
    } else {
      expected += input[i++];
    }
  }
  Check(out == expected);
  // Each four-byte tag shrinks to two bytes: "a<br>b" goes from 6 bytes to 4, and 4 + 2 * 1 is 6
  // again.
  Check(out.size() + 2 * tags == input.size());
  // One pass is enough, because the inserted CR LF keeps the text on either side apart: "<b<br>r>"
  // turns into "<b\r\nr>", which holds no tag.
  for (size_t i = 0; i < out.size(); ++i) Check(!IsTagAt(out, i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSplit(input, '\f');
  CheckSplit(input, ',');
  CheckLineBreaks(input);
  CheckSplit(ReplaceLineBreakTags(input), '\f');
  return 0;
}
