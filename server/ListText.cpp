#include "server/ListText.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kQuote = '"';

// Position of the next `byte` at or after `pos`, or `end` when none.
// memchr keeps long rows cheap.
size_t FindByte(const char* data, size_t pos, size_t end, char byte) {
  if (pos >= end) return end;
  const void* hit = std::memchr(data + pos, static_cast<unsigned char>(byte), end - pos);
  return hit == nullptr ? end : static_cast<size_t>(static_cast<const char*>(hit) - data);
}

// Counting the separators first lets the row vector be allocated once
// instead of being regrown and moved a dozen times for a long list. Quoted
// rows can make the count a little off either way; it is only a capacity
// hint. Eight bytes are compared at a time, which keeps this pass cheap
// also where the compiler does not vectorise a byte loop.
size_t CountSeparators(const char* data, size_t end, char separator) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(separator);
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    const uint64_t diff = word ^ pattern;  // zero bytes where the separator is
    // 1 in each byte whose `diff` byte is zero, 0 elsewhere; the multiply
    // sums the eight bytes into the top one (no popcount instruction needed).
    const uint64_t isZero = (~(((diff & kLow7) + kLow7) | diff) >> 7) & kOnes;
    count += static_cast<size_t>((isZero * kOnes) >> 56);
  }
  for (; i < end; ++i) count += data[i] == separator ? 1 : 0;
  return count;
}

// Reads a quoted row whose opening quote is at `pos`. Appends the row to
// `rows` and returns the position just after the closing quote, or `end`
// when the quote is never closed (the row then takes the rest of the text).
size_t ReadQuotedRow(const char* data, size_t pos, size_t end, std::vector<std::string>& rows) {
  std::string& row = rows.emplace_back();
  size_t runStart = pos + 1;
  for (;;) {
    const size_t quote = FindByte(data, runStart, end, kQuote);
    if (quote >= end) {
      row.append(data + runStart, end - runStart);
      return end;
    }
    // A doubled quote stands for one quote and keeps the row open.
    if (quote + 1 < end && data[quote + 1] == kQuote) {
      row.append(data + runStart, quote + 1 - runStart);
      runStart = quote + 2;
      continue;
    }
    row.append(data + runStart, quote - runStart);
    return quote + 1;
  }
}

}  // namespace

std::vector<std::string> SplitListText(std::string_view text, char separator) {
  // A NUL ends the list; the server's text is treated like a C string.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> rows;
  if (text.empty()) return rows;

  const char* data = text.data();
  const size_t end = text.size();
  rows.reserve(CountSeparators(data, end, separator) + 1);

  size_t pos = 0;
  for (;;) {
    if (pos < end && data[pos] == kQuote) {
      pos = ReadQuotedRow(data, pos, end, rows);
      if (pos >= end) return rows;
      // Bytes between the closing quote and the next separator form a row
      // of their own. They never start with a quote: that would have been
      // a doubled quote inside the quoted row.
      if (data[pos] != separator) {
        const size_t next = FindByte(data, pos, end, separator);
        rows.emplace_back(data + pos, next - pos);
        pos = next;
      }
    } else {
      const size_t next = FindByte(data, pos, end, separator);
      rows.emplace_back(data + pos, next - pos);
      pos = next;
    }
    if (pos >= end) return rows;
    // `pos` is on a separator. One as the last byte leaves an empty last row,
    // which the next round produces from the empty rest.
    ++pos;
  }
}

std::string ReplaceLineBreakTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const bool isTag = open + 3 < text.size() && (text[open + 1] == 'b' || text[open + 1] == 'B') &&
                       (text[open + 2] == 'r' || text[open + 2] == 'R') && text[open + 3] == '>';
    if (isTag) {
      out.append(text.substr(pos, open - pos));
      out.append("\r\n");
      pos = open + 4;
    } else {
      // Only this '<' is consumed, so "<<br>" still finds the tag after it.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}
