#pragma once

#include <QAbstractListModel>
#include <QString>
#include <string>
#include <vector>

#include "protocol/ListText.h"
#include "rows/RowMeasuring.h"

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

 private:
  TListText bytes_;
  std::vector<TListRow> rows_;
};
