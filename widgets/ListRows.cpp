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
      return row.text;
    case Qt::AccessibleTextRole: {
      // A screen reader reads the mark as part of the row's name: every
      // reader speaks a list item's name, not every one its description.
      const QString description = Mark(index.row()).description;
      return description.isEmpty() ? row.text : row.text + QStringLiteral(", ") + description;
    }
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

void TListRows::SetMarks(std::function<TRowMark(int row)> marks) {
  marks_ = std::move(marks);
  MarksChanged();
}

TRowMark TListRows::Mark(int index) const {
  return marks_ && index >= 0 && index < Count() ? marks_(index) : TRowMark{};
}

void TListRows::MarksChanged() {
  if (Count() == 0) return;
  emit dataChanged(index(0), index(Count() - 1), {Qt::AccessibleTextRole});
}
