#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The rows of a list folded for finding (FoldForFind), each once, kept as
// one block of text and the end of each row.
class TFoldedRows {
 public:
  TFoldedRows() = default;

  // Folds `count` rows, row i's text given by `text(i)`, on up to `threads`
  // threads (this one among them). None when `stop`, polled now and then,
  // held before the end.
  [[nodiscard]] static std::optional<TFoldedRows> Fold(int count,
                                                       const std::function<QStringView(int)>& text,
                                                       const std::function<bool()>& stop = {},
                                                       unsigned threads = 1);

  [[nodiscard]] int Count() const { return int(ends_.size()); }
  [[nodiscard]] QStringView Row(int index) const {
    const qsizetype begin = index == 0 ? 0 : ends_[size_t(index) - 1];
    return QStringView(block_).sliced(begin, ends_[size_t(index)] - begin);
  }

 private:
  QString block_;
  std::vector<qsizetype> ends_;
};

// Which rows hold every word (folded, as FindWords gives them): a value per
// row. None when `stop`, polled now and then, held before the end.
[[nodiscard]] std::optional<std::vector<bool>> MatchRows(const TFoldedRows& rows,
                                                         const QStringList& words,
                                                         const std::function<bool()>& stop = {});

// The orders the File page offers.
enum class TRowOrder : int {
  Server = 0,  // as the server lists them
  Name = 1,    // natural order of the folded names
  Length = 2,  // the longest running time first, rows of no known length last
};

// The rows of `rows` in `order`, as indexes; rows of a lower group come
// first whatever the order (`groups` has a value per row; ".." 0, folders
// 1, recordings 2 on the File page), and rows that compare equal keep the
// server's order. By length, `lengths` has a value per row in seconds,
// below 0 (or missing) where the length is not known: such rows compare
// equal, after every row of a known length. The server's order gives no
// indexes: the rows as they are. None when `stop`, polled now and then,
// held before the end.
[[nodiscard]] std::optional<std::vector<int>> OrderRows(const TFoldedRows& rows,
                                                        const std::vector<uint8_t>& groups,
                                                        TRowOrder order,
                                                        const std::vector<int32_t>& lengths = {},
                                                        const std::function<bool()>& stop = {});
