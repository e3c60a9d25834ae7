#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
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
  // A favourite: a star at the row's right edge (left of a check mark).
  bool favourite = false;
};

// The rows behind a TListBox. They are only ever replaced all at once, in a
// single model reset, so a refill costs the view one layout and one repaint.
//
// The model's rows are a view over the server's rows: the rows shown, in
// the order they are shown (an order, then a filter). A row's "index" is
// its place in the server's list, as every request names it; its "shown
// row" is its place in the view (the model's row), -1 when it is not shown.
class TListRows : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

  // The server's rows, all of them.
  [[nodiscard]] int Count() const { return int(rows_->size()); }
  // Throws std::out_of_range for a row that does not exist.
  [[nodiscard]] const TListRow& Row(int index) const;
  // Row `index`'s height, for laying rows out in any order: the heights
  // are kept apart, close together, so that a view of a long list in
  // another order reads them from the cache rather than the rows from
  // memory. Throws like Row.
  [[nodiscard]] int Height(int index) const;
  // The bytes of row `index` as received; throws like Row.
  [[nodiscard]] std::string_view Bytes(int index) const;
  // The rows as the list holds them, shared with whoever searches them on
  // another thread; they never change (a refill makes new ones).
  [[nodiscard]] std::shared_ptr<const std::vector<TListRow>> Rows() const { return rows_; }
  // Replaces the rows; the view shows them all, in the server's order.
  void Replace(TListText bytes, std::vector<TListRow> rows);

  // --- The view.
  [[nodiscard]] int ShownCount() const { return int(shown_.size()); }
  // The index of the row shown at `shown`; -1 when there is none.
  [[nodiscard]] int IndexOfShown(int shown) const;
  // Where row `index` is shown; -1 when it is not.
  [[nodiscard]] int ShownOf(int index) const;
  // The rows in the order to show them (see TListBox::SetOrder).
  void SetOrder(std::vector<int> order);
  // Only rows with a true entry are shown (see TListBox::SetFilter); none: all.
  void SetFilter(std::optional<std::vector<bool>> matches);
  [[nodiscard]] bool Filtered() const { return matches_.has_value(); }

  // Where the rows' marks come from; null: no row has any.
  void SetMarks(std::function<TRowMark(int row)> marks);
  // Row `index`'s marks, asked of the provider now.
  [[nodiscard]] TRowMark Mark(int index) const;
  // The marks changed: tells the views, without asking for any row's marks.
  void MarksChanged();

 private:
  // Makes the rows shown from the order and the filter; inside a model reset.
  void MakeView();
  [[nodiscard]] const std::vector<TListRow>& All() const { return *rows_; }

  TListText bytes_;
  std::shared_ptr<const std::vector<TListRow>> rows_ =
      std::make_shared<const std::vector<TListRow>>();
  std::vector<int> heights_;                  // per index
  std::vector<int> order_;                    // every index once; empty: the server's order
  std::optional<std::vector<bool>> matches_;  // a value per row; none: no filter
  std::vector<int> shown_;                    // the indexes shown, in the order shown
  std::vector<int> shownOf_;                  // per index: its shown row, or -1
  std::function<TRowMark(int row)> marks_;
};
