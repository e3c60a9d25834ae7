#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The rows of a list, kept as one block of bytes and the end of each row.
// A reply of twenty thousand rows thus costs two allocations, not one per row.
class TListText {
 public:
  TListText() = default;
  TListText(std::initializer_list<std::string_view> rows);
  TListText(const std::vector<std::string>& rows);  // NOLINT: rows ready-made

  [[nodiscard]] size_t Count() const { return ends_.size(); }
  [[nodiscard]] bool Empty() const { return ends_.empty(); }
  [[nodiscard]] std::string_view operator[](size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
  }
  [[nodiscard]] std::vector<std::string> ToVector() const;

  void Reserve(size_t bytes, size_t rows);
  // Adds to the row being built; EndRow closes it (an empty row when nothing was added).
  void AppendToRow(std::string_view bytes) { bytes_.append(bytes); }
  void EndRow() { ends_.push_back(bytes_.size()); }
  void AppendRow(std::string_view bytes) {
    AppendToRow(bytes);
    EndRow();
  }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
};

// Splits a list reply into rows. Rows are separated by `separator` (a form
// feed in server replies, a comma in the port box); a row that starts with a
// double quote is quoted, with doubled quotes standing for one; a NUL byte
// ends the list; empty rows count and an empty text has no rows.
[[nodiscard]] TListText SplitListText(std::string_view text, char separator = '\f');

// The first rows of a list reply, as SplitListText gives them, and whether
// the reply held more.
struct TFirstRows {
  TListText rows;
  bool more = false;
};

// Splits as SplitListText does, up to `maxRows` rows: the split stops there,
// so the rest of the text costs nothing, and a row keeps its index in the
// whole list.
[[nodiscard]] TFirstRows SplitFirstRows(std::string_view text, size_t maxRows,
                                        char separator = '\f');

// Replaces every "<br>" (either letter in either case) by CR LF, left to right.
[[nodiscard]] std::string ReplaceLineBreakTags(std::string_view text);
