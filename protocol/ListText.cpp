#include "protocol/ListText.h"

#include <algorithm>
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

// Reads a quoted row whose opening quote is at `pos` into `rows`. Returns
// the position just after the closing quote, or `end` when the quote is
// never closed (the row then takes the rest of the text).
size_t ReadQuotedRow(const char* data, size_t pos, size_t end, TListText& rows) {
  size_t runStart = pos + 1;
  for (;;) {
    const size_t quote = FindByte(data, runStart, end, kQuote);
    if (quote >= end) {
      rows.AppendRow(std::string_view(data + runStart, end - runStart));
      return end;
    }
    // A doubled quote stands for one quote and keeps the row open.
    if (quote + 1 < end && data[quote + 1] == kQuote) {
      rows.AppendToRow(std::string_view(data + runStart, quote + 1 - runStart));
      runStart = quote + 2;
      continue;
    }
    rows.AppendRow(std::string_view(data + runStart, quote - runStart));
    return quote + 1;
  }
}

}  // namespace

TListText::TListText(std::initializer_list<std::string_view> rows) {
  for (std::string_view row : rows) AppendRow(row);
}

TListText::TListText(const std::vector<std::string>& rows) {
  for (const std::string& row : rows) AppendRow(row);
}

std::vector<std::string> TListText::ToVector() const {
  std::vector<std::string> rows;
  rows.reserve(Count());
  for (size_t i = 0; i < Count(); ++i) rows.emplace_back((*this)[i]);
  return rows;
}

void TListText::Reserve(size_t bytes, size_t rows) {
  bytes_.reserve(bytes);
  ends_.reserve(rows);
}

TListText SplitListText(std::string_view text, char separator) {
  return SplitFirstRows(text, SIZE_MAX, separator).rows;
}

TFirstRows SplitFirstRows(std::string_view text, size_t maxRows, char separator) {
  // A NUL ends the list; the server's text is treated like a C string.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);

  TFirstRows first;
  TListText& rows = first.rows;
  if (text.empty()) return first;
  if (maxRows == 0) {
    first.more = true;
    return first;
  }

  const char* data = text.data();
  const size_t end = text.size();
  // The rows never hold more bytes than the text. Rows of a reply run to
  // some tens of bytes; a guess at their number saves most regrowing without
  // a second pass over the text to count them.
  rows.Reserve(end, std::min(end / 32 + 1, maxRows));

  size_t pos = 0;
  for (;;) {
    if (pos < end && data[pos] == kQuote) {
      pos = ReadQuotedRow(data, pos, end, rows);
      if (pos >= end) return first;
      // Bytes between the closing quote and the next separator form a row
      // of their own. They never start with a quote: that would have been
      // a doubled quote inside the quoted row.
      if (data[pos] != separator) {
        if (rows.Count() == maxRows) {
          first.more = true;
          return first;
        }
        const size_t next = FindByte(data, pos, end, separator);
        rows.AppendRow(std::string_view(data + pos, next - pos));
        pos = next;
      }
    } else {
      const size_t next = FindByte(data, pos, end, separator);
      rows.AppendRow(std::string_view(data + pos, next - pos));
      pos = next;
    }
    if (pos >= end) return first;
    // `pos` is on a separator: another row follows, an empty one when the
    // separator is the last byte (the next round makes it from the empty rest).
    if (rows.Count() == maxRows) {
      first.more = true;
      return first;
    }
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
