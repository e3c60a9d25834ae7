/*
 * Serves the rows through Qt's model interface, keeping a row's received index apart from its
 * shown row. Replace, SetOrder and SetFilter each store their input, then run MakeView inside a
 * model reset to rebuild shown_ and shownOf_, the two maps between those numberings. Lookups only
 * read the maps, so a new order or filter has no effect until MakeView has run.
 */
#include "widgets/ListRows.h"

#include <stdexcept>
#include <utility>

int TListRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ShownCount();
}

QVariant TListRows::data(const QModelIndex& index, int role) const {
  const int row = index.isValid() ? IndexOfShown(index.row()) : -1;
  if (row < 0) return {};
  const TListRow& shown = All()[size_t(row)];
  switch (role) {
    case Qt::DisplayRole:
      return shown.text;
    case Qt::AccessibleTextRole: {
      // A screen reader reads the mark as part of the row's name: every
      // reader speaks a list item's name, not every one its description.
      const QString description = Mark(row).description;
      return description.isEmpty() ? shown.text : shown.text + QStringLiteral(", ") + description;
    }
    default:
      return {};
  }
}

const TListRow& TListRows::Row(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("list row index out of range");
  return All()[size_t(index)];
}

int TListRows::Height(int index) const {
  (void)Row(index);
  return heights_[size_t(index)];
}

std::string_view TListRows::Bytes(int index) const {
  (void)Row(index);
  return bytes_[size_t(index)];
}

// `bytes` and `rows` must be equally long: Bytes checks its index against the rows alone.
void TListRows::Replace(TListText bytes, std::vector<TListRow> rows) {
  beginResetModel();
  bytes_ = std::move(bytes);
  heights_.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) heights_[i] = rows[i].height;
  rows_ = std::make_shared<const std::vector<TListRow>>(std::move(rows));
  // An order or filter kept from the old rows could send MakeView past the end of the new ones.
  order_.clear();
  matches_.reset();
  MakeView();
  endResetModel();
}

int TListRows::IndexOfShown(int shown) const {
  return shown >= 0 && shown < ShownCount() ? shown_[size_t(shown)] : -1;
}

int TListRows::ShownOf(int index) const {
  return index >= 0 && index < Count() ? shownOf_[size_t(index)] : -1;
}

void TListRows::SetOrder(std::vector<int> order) {
  // Every index once: unknown and repeated ones are dropped, the missing
  // ones follow in the server's order.
  beginResetModel();
  const int count = Count();
  std::vector<bool> seen(size_t(count), false);
  order_.clear();
  if (!order.empty()) {
    order_.reserve(size_t(count));
    // With 5 rows, {3, 1, 3, 9} gives 3, 1 here; the loop below completes it to 3, 1, 0, 2, 4.
    for (const int index : order) {
      if (index < 0 || index >= count || seen[size_t(index)]) continue;
      seen[size_t(index)] = true;
      order_.push_back(index);
    }
    for (int index = 0; index < count; ++index) {
      if (!seen[size_t(index)]) order_.push_back(index);
    }
  }
  MakeView();
  endResetModel();
}

void TListRows::SetFilter(std::optional<std::vector<bool>> matches) {
  beginResetModel();
  // Rows without an entry are hidden, and MakeView can look up every index.
  if (matches) matches->resize(size_t(Count()), false);
  matches_ = std::move(matches);
  MakeView();
  endResetModel();
}

void TListRows::MakeView() {
  const int count = Count();
  shown_.clear();
  shown_.reserve(size_t(count));
  shownOf_.assign(size_t(count), -1);
  // With the order 3, 1, 0, 2, 4 and a filter true for 0, 3 and 4, shown_ becomes 3, 0, 4 and
  // shownOf_ becomes 1, -1, -1, 0, 2.
  for (int at = 0; at < count; ++at) {
    const int index = order_.empty() ? at : order_[size_t(at)];
    if (matches_ && !(*matches_)[size_t(index)]) continue;
    shownOf_[size_t(index)] = int(shown_.size());
    shown_.push_back(index);
  }
}

void TListRows::SetMarks(std::function<TRowMark(int row)> marks) {
  marks_ = std::move(marks);
  MarksChanged();
}

TRowMark TListRows::Mark(int index) const {
  return marks_ && index >= 0 && index < Count() ? marks_(index) : TRowMark{};
}

void TListRows::MarksChanged() {
  // With nothing shown there is no first or last row to name in the signal.
  if (ShownCount() == 0) return;
  emit dataChanged(index(0), index(ShownCount() - 1), {Qt::AccessibleTextRole});
}
