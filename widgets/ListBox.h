#pragma once

#include <QList>
#include <QListView>
#include <QPointer>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/ListText.h"
#include "rows/RowMeasuring.h"
#include "widgets/ListRows.h"

class QAction;
class QMenu;

// An entry of a row's context menu besides "最初から再生".
struct TRowAction {
  QString text;
  std::function<void()> run;
};

// An owner-drawn list of server rows. Rows are kept as the code page 932
// bytes the server sent and decoded only for display; each row's height is
// measured once, when the row is added, from its word-wrapped text (of a
// very long row, the part RowShownBytes gives: Item keeps all). Odd rows
// are shaded light grey, selected or not, and every row's text is black.
// Rows may carry marks (TRowMark), may offer to be started over, and may
// have entries of their own in their context menu (TRowAction).
//
// The rows shown are a view over the rows received: an order (SetOrder),
// then a filter (SetFilter). Whatever is shown, every row is named by its
// index, its place in the list as received, which is what requests name:
// ItemIndex, SetItemIndex, Item, RowHeight, the marks, the rows that may
// be started over and the rows' menu entries all take or give that index,
// never a place on screen.
class TListBox : public QListView {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  ~TListBox() override;

  // The rows received, shown or not.
  [[nodiscard]] int Count() const;
  // The selected row's index, -1 when none is.
  [[nodiscard]] int ItemIndex() const;
  // Selects a row from the program (-1, or a row not shown: none); raises
  // no Click.
  void SetItemIndex(int index);
  // Reports the selected row as picked, as a click on it does (Click).
  void ClickSelected();
  // The bytes of row `index` as received. Like RowHeight, throws
  // std::out_of_range for a row that does not exist.
  [[nodiscard]] std::string_view Item(int index) const;
  // The height measured for row `index` when it was added.
  [[nodiscard]] int RowHeight(int index) const;

  // What rows added now would be measured with: the list's font and its
  // client width less the measuring margin. A listing worker is given this
  // when it starts, so that it can measure the rows before they arrive.
  [[nodiscard]] TRowMetrics RowMetrics() const;
  // The same, kept up to date as the list changes, for a listing worker to
  // read once its reply is in.
  [[nodiscard]] TRowMetricsSource LiveRowMetrics() const { return live_; }
  // Keeps `live` up to date from now on, in place of the list's own: a
  // worker started before the list was made reads the list through it.
  void TakeOverLiveRowMetrics(std::shared_ptr<TLiveRowMetrics> live);

  // Replaces all rows in one update: the list is laid out and repainted
  // once, not once per row. Afterwards no row is selected.
  void Assign(TListText rows);
  // The same for rows measured beforehand. Their heights are taken as they
  // are when they were measured with the list's present metrics; otherwise
  // (the list was resized or its font changed meanwhile) the rows are
  // measured again here.
  void Assign(TMeasuredRows rows);
  void Clear();

  // --- The view. The order the rows are shown in: indexes, each once; the
  // rows it leaves out follow in the order received. Empty: as received. A
  // new list of rows (Assign, Clear) starts with that order and no filter.
  // The filter stays, and so does the selection where its row is shown.
  void SetOrder(std::vector<int> order);
  // Shows only the rows whose entry in `matches` (one per row, by index) is
  // true, in the order set; the selection stays where its row is shown.
  void SetFilter(std::vector<bool> matches);
  // Shows every row again; the selection stays.
  void ClearFilter();
  [[nodiscard]] bool Filtered() const;
  [[nodiscard]] int ShownCount() const;
  // The index of the row shown `shown`-th (from 0); -1 when none is.
  [[nodiscard]] int IndexOfShown(int shown) const;
  // Where row `index` is shown; -1 when it is not.
  [[nodiscard]] int ShownOf(int index) const;
  // The rows with their texts, for a thread to read; a refill makes new ones.
  [[nodiscard]] std::shared_ptr<const std::vector<TListRow>> Rows() const;

  // Where the rows' marks come from: `marks` is asked for a row's marks when
  // the row is painted or read by a screen reader, never for rows not shown.
  // Null: no marks.
  void SetRowMarks(std::function<TRowMark(int row)> marks);
  // The marks changed: the rows shown are painted anew.
  void RowMarksChanged();
  // Which rows may be started over (StartOver). Null, as at first: none,
  // with no context menu at all and Shift+Enter the same as Enter.
  void SetStartOverRow(std::function<bool(int row)> allowed);
  // The entries of a row's context menu after the start-over one, asked for
  // when the menu opens; the menu opens (a right click, the Menu key,
  // Shift+F10) on a row that has an entry of either kind. Null, as at
  // first: none.
  void SetRowActions(std::function<std::vector<TRowAction>(int row)> actions);
  // Entries every context menu of the list ends with, the list's own
  // (its order, say), whatever row it opens on; with any, the menu opens
  // also where no row has entries of its own. The list does not own them.
  void SetMenuActions(QList<QAction*> actions);

 signals:
  // The user changed the selection: clicked a row or moved with the keyboard.
  void Click();
  // The user asked to start the selected row over: Shift+Enter, or the
  // context menu's entry (a right click, the Menu key, Shift+F10), which
  // selects its row first and raises no Click.
  void StartOver();
  // The rows were replaced (Assign, Clear): an order or filter made for the
  // old ones is gone with them.
  void RowsReplaced();

 protected:
  [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(
      const QModelIndex& index, const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  [[nodiscard]] bool StartOverAllowed(int row) const;
  [[nodiscard]] std::vector<TRowAction> RowActions(int row) const;
  // Shift+Enter on a row that may be started over, the Menu key and
  // Shift+F10 where a menu opens; false for every other key.
  bool MenuKey(QKeyEvent* event);
  // The context menu on `row` (-1: none): "最初から再生" where the row may
  // be started over, the row's own entries, then the list's own entries.
  // False when it would be empty.
  bool OpenMenu(int row, const QPoint& globalPos);
  // Where the menu opened from the keyboard stands: at the row's foot.
  [[nodiscard]] QPoint KeyboardMenuPos(int row) const;
  void CloseMenu();
  // Changes the view keeping the selected row selected where it is shown.
  void KeepingSelection(const std::function<void()>& change);

  TListRows* rows_;
  std::shared_ptr<TLiveRowMetrics> live_;
  // A left press landed on a row; its release reports the click.
  bool pressedOnRow_ = false;
  std::function<bool(int row)> startOverAllowed_;
  std::function<std::vector<TRowAction>(int row)> rowActions_;
  QList<QAction*> menuActions_;
  QPointer<QMenu> menu_;
};
