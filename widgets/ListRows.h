#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "protocol/ListText.h"
#include "rows/RowMeasuring.h"

// What a row shows besides its text, asked for when the row is painted or
// read by a screen reader.
struct TRowMark {
  // How far along the row's item is, 0 to 1: a thin bar along the row's
  // foot, as long as that part of the row. 0 draws none.
  double fraction = 0;
  // Finished: the whole foot bar in another colour and a check mark at the
  // row's right edge.
  bool done = false;
  // Read by a screen reader after the row's text; empty: nothing.
  QString description;
};

// The rows behind a TListBox. They are only ever replaced all at once, in a
// single model reset, so a refill costs the view one layout and one repaint.
class TListRows : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

  [[nodiscard]] int Count() const { return int(rows_.size()); }
  // Throws std::out_of_range for a row that does not exist.
  [[nodiscard]] const TListRow& Row(int index) const;
  // The bytes of row `index` as received; throws like Row.
  [[nodiscard]] std::string_view Bytes(int index) const;
  void Replace(TListText bytes, std::vector<TListRow> rows);

  // Where the rows' marks come from; null: no row has any.
  void SetMarks(std::function<TRowMark(int row)> marks);
  // Row `index`'s marks, asked of the provider now.
  [[nodiscard]] TRowMark Mark(int index) const;
  // The marks changed: tells the views, without asking for any row's marks.
  void MarksChanged();

 private:
  TListText bytes_;
  std::vector<TListRow> rows_;
  std::function<TRowMark(int row)> marks_;
};
