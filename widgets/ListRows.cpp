#include "widgets/ListRows.h"

#include <stdexcept>
#include <utility>

int TListRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant TListRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const TListRow& row = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.text;
    default:
      return {};
  }
}

const TListRow& TListRows::Row(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("list row index out of range");
  return rows_[size_t(index)];
}

std::string_view TListRows::Bytes(int index) const {
  (void)Row(index);
  return bytes_[size_t(index)];
}

void TListRows::Replace(TListText bytes, std::vector<TListRow> rows) {
  beginResetModel();
  bytes_ = std::move(bytes);
  rows_ = std::move(rows);
  endResetModel();
}
