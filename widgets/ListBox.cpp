#include "widgets/ListBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <utility>

#include "support/UiThread.h"
#include "widgets/ListRows.h"
#include "widgets/RowDelegate.h"

namespace {

// The text is measured this much narrower than the list's client area.
constexpr int kMeasureMargin = 40;

// The context menu's one entry.
constexpr const char* kStartOverText = "最初から再生";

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
  return selected.isEmpty() ? -1 : rows_->IndexOfShown(selected.first().row());
}

void TListBox::SetItemIndex(int index) {
  ASSERT_UI_THREAD();
  const int shown = rows_->ShownOf(index);
  if (shown < 0) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex row = rows_->index(shown);
  selectionModel()->setCurrentIndex(
      row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(row);
}

void TListBox::ClickSelected() {
  if (ItemIndex() >= 0) emit Click();
}

std::string_view TListBox::Item(int index) const {
  return rows_->Bytes(index);
}

int TListBox::RowHeight(int index) const {
  return rows_->Height(index);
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
  // The menu's row would be another row now.
  CloseMenu();
  rows_->Replace(std::move(rows.bytes), std::move(rows.rows));
  emit RowsReplaced();
}

void TListBox::Clear() {
  ASSERT_UI_THREAD();
  pressedOnRow_ = false;
  CloseMenu();
  rows_->Replace({}, {});
  // Lay the empty list out now, so that the scroll bar the old rows needed
  // is gone and RowMetrics gives the width the next rows will have.
  executeDelayedItemsLayout();
  emit RowsReplaced();
}

void TListBox::SetOrder(std::vector<int> order) {
  ASSERT_UI_THREAD();
  KeepingSelection([&] { rows_->SetOrder(std::move(order)); });
}

void TListBox::SetFilter(std::vector<bool> matches) {
  ASSERT_UI_THREAD();
  KeepingSelection([&] { rows_->SetFilter(std::move(matches)); });
}

void TListBox::ClearFilter() {
  ASSERT_UI_THREAD();
  if (!rows_->Filtered()) return;
  KeepingSelection([&] { rows_->SetFilter(std::nullopt); });
}

bool TListBox::Filtered() const {
  return rows_->Filtered();
}

int TListBox::ShownCount() const {
  return rows_->ShownCount();
}

int TListBox::IndexOfShown(int shown) const {
  return rows_->IndexOfShown(shown);
}

int TListBox::ShownOf(int index) const {
  return rows_->ShownOf(index);
}

std::shared_ptr<const std::vector<TListRow>> TListBox::Rows() const {
  return rows_->Rows();
}

void TListBox::KeepingSelection(const std::function<void()>& change) {
  const int selected = ItemIndex();
  pressedOnRow_ = false;
  // The menu's row may be elsewhere now, or gone.
  CloseMenu();
  change();
  // Laid out now, so that the selected row can be scrolled to.
  executeDelayedItemsLayout();
  if (rows_->ShownOf(selected) >= 0) {
    SetItemIndex(selected);
  } else {
    scrollToTop();
  }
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
  if (MenuKey(event)) return;
  const int before = ItemIndex();
  QListView::keyPressEvent(event);
  const int after = ItemIndex();
  if (after >= 0 && after != before) emit Click();
}

void TListBox::SetRowMarks(std::function<TRowMark(int row)> marks) {
  ASSERT_UI_THREAD();
  rows_->SetMarks(std::move(marks));
  viewport()->update();
}

void TListBox::RowMarksChanged() {
  ASSERT_UI_THREAD();
  rows_->MarksChanged();
  viewport()->update();
}

void TListBox::SetStartOverRow(std::function<bool(int row)> allowed) {
  ASSERT_UI_THREAD();
  startOverAllowed_ = std::move(allowed);
  if (!startOverAllowed_) CloseMenu();
}

bool TListBox::StartOverAllowed(int row) const {
  return startOverAllowed_ && row >= 0 && row < Count() && startOverAllowed_(row);
}

void TListBox::SetRowActions(std::function<std::vector<TRowAction>(int row)> actions) {
  ASSERT_UI_THREAD();
  rowActions_ = std::move(actions);
  if (!rowActions_) CloseMenu();
}

std::vector<TRowAction> TListBox::RowActions(int row) const {
  if (!rowActions_ || row < 0 || row >= Count()) return {};
  return rowActions_(row);
}

bool TListBox::MenuKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter);
  const bool menu = (key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                    (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  const int row = ItemIndex();
  if (menu) {
    if (!OpenMenu(row, KeyboardMenuPos(row))) return false;
  } else if (enter && modifiers == Qt::ShiftModifier && StartOverAllowed(row)) {
    emit StartOver();
  } else {
    return false;
  }
  event->accept();
  return true;
}

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
  // A right click names its row; the Menu key and Shift+F10 (where the
  // platform turns them into this event) the selected one.
  const bool mouse = event->reason() == QContextMenuEvent::Mouse;
  const int row =
      mouse ? rows_->IndexOfShown(indexAt(viewport()->mapFromGlobal(event->globalPos())).row())
            : ItemIndex();
  if (!OpenMenu(row, mouse ? event->globalPos() : KeyboardMenuPos(row))) {
    QListView::contextMenuEvent(event);
    return;
  }
  event->accept();
}

void TListBox::SetMenuActions(QList<QAction*> actions) {
  ASSERT_UI_THREAD();
  menuActions_ = std::move(actions);
}

bool TListBox::OpenMenu(int row, const QPoint& globalPos) {
  const bool startOver = StartOverAllowed(row);
  std::vector<TRowAction> actions = RowActions(row);
  const bool rowEntries = startOver || !actions.empty();
  if (!rowEntries && menuActions_.isEmpty()) return false;
  // One menu at a time: where a key brings both a key press and a context
  // menu event, the second finds the first open.
  if (menu_ && menu_->isVisible()) return true;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Selected as the program selects, so no Click: opening the menu plays nothing.
  if (rowEntries) SetItemIndex(row);
  if (startOver) {
    QAction* entry = menu->addAction(QString::fromUtf8(kStartOverText));
    connect(entry, &QAction::triggered, this, [this, row] {
      if (ItemIndex() != row) SetItemIndex(row);
      emit StartOver();
    });
  }
  for (TRowAction& action : actions) {
    QAction* entry = menu->addAction(action.text);
    connect(entry, &QAction::triggered, this, std::move(action.run));
  }
  if (rowEntries && !menuActions_.isEmpty()) menu->addSeparator();
  menu->addActions(menuActions_);
  menu_ = menu;
  menu->popup(globalPos);
  return true;
}

QPoint TListBox::KeyboardMenuPos(int row) const {
  const int at = rows_->ShownOf(row);
  const QRect rect = at < 0 ? QRect() : visualRect(rows_->index(at));
  const QRect shown = viewport()->rect();
  return viewport()->mapToGlobal(QPoint(std::clamp(rect.left(), 0, shown.right()),
                                        std::clamp(rect.bottom(), 0, shown.bottom())));
}

void TListBox::CloseMenu() {
  if (menu_) menu_->close();
}
