#include "widgets/ListBox.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

#include "support/UiThread.h"
#include "widgets/ListRows.h"
#include "widgets/RowDelegate.h"

namespace {

// The text is measured this much narrower than the list's client area.
constexpr int kMeasureMargin = 40;

}  // namespace

TListBox::TListBox(QWidget* parent)
    : QListView(parent),
      rows_(new TListRows(this)),
      live_(std::make_shared<TLiveRowMetrics>(RowMetrics())) {
  setModel(rows_);
  setItemDelegate(new TRowDelegate(*rows_, this));
  setSelectionMode(SingleSelection);
  setSelectionBehavior(SelectRows);
  setEditTriggers(NoEditTriggers);
  // Rows differ in height; they are laid out in one pass after a refill and
  // not again when the list is resized.
  setUniformItemSizes(false);
  setLayoutMode(SinglePass);
  setResizeMode(Fixed);
  // Rows span the viewport and clip what does not fit, as in a classic list box.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TListBox::~TListBox() = default;

int TListBox::Count() const {
  return rows_->Count();
}

int TListBox::ItemIndex() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int index) {
  ASSERT_UI_THREAD();
  if (index < 0 || index >= Count()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex row = rows_->index(index);
  selectionModel()->setCurrentIndex(
      row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(row);
}

std::string_view TListBox::Item(int index) const {
  return rows_->Bytes(index);
}

int TListBox::RowHeight(int index) const {
  return rows_->Row(index).height;
}

TRowMetrics TListBox::RowMetrics() const {
  return {font(), viewport()->width() - kMeasureMargin};
}

void TListBox::TakeOverLiveRowMetrics(std::shared_ptr<TLiveRowMetrics> live) {
  ASSERT_UI_THREAD();
  live->Set(RowMetrics());
  live_ = std::move(live);
}

void TListBox::Assign(TListText rows) {
  ASSERT_UI_THREAD();
  Assign(TMeasuredRows{std::move(rows), {}, std::nullopt});
}

void TListBox::Assign(TMeasuredRows rows) {
  ASSERT_UI_THREAD();
  // Each row is measured once, by the time it is added, at the list's
  // present width.
  const TRowMetrics metrics = RowMetrics();
  if (rows.rows.size() != rows.bytes.Count() || rows.measuredWith != metrics) {
    rows.rows = MeasureRows(rows.bytes, metrics);
  }
  pressedOnRow_ = false;
  rows_->Replace(std::move(rows.bytes), std::move(rows.rows));
}

void TListBox::Clear() {
  ASSERT_UI_THREAD();
  pressedOnRow_ = false;
  rows_->Replace({}, {});
  // Lay the empty list out now, so that the scroll bar the old rows needed
  // is gone and RowMetrics gives the width the next rows will have.
  executeDelayedItemsLayout();
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
  // A classic list box: whatever the user does on a row selects that row
  // alone (Ctrl does not deselect), and empty space changes nothing.
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  if (event && event->type() == QEvent::MouseButtonRelease) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  // Only the left button selects, as in a classic list box.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
  pressedOnRow_ = indexAt(event->position().toPoint()).isValid();
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !std::exchange(pressedOnRow_, false)) return;
  // Reported on release, once per click, also when the row was selected
  // already: that is how the program learns of a click on the current row.
  if (ItemIndex() >= 0) emit Click();
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QListView::mouseDoubleClickEvent(event);
}

bool TListBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) live_->Set(RowMetrics());
  return QListView::viewportEvent(event);
}

void TListBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) live_->Set(RowMetrics());
  QListView::changeEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  const int before = ItemIndex();
  QListView::keyPressEvent(event);
  const int after = ItemIndex();
  if (after >= 0 && after != before) emit Click();
}
