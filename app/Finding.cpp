/*
 * Keeps the File list's rows in the order chosen. A new choice, new rows in the list and newly
 * arrived lengths all end in OrderFiles, which hands the order, each row's group and the lengths
 * to the finder of the list's find box and passes the resulting permutation to the list. The order
 * is read from the view settings at each step. Attach comes first: ordering needs the list, the
 * find box and the actions it sets up.
 */
#include "app/Finding.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QWidget>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/FileLengths.h"
#include "find/RowFinder.h"
#include "protocol/RowKind.h"
#include "settings/Settings.h"
#include "support/UiThread.h"
#include "widgets/FindBar.h"
#include "widgets/ListBox.h"

namespace {

struct TOrderEntry {
  TRowOrder order;
  const char* text;
  QKeyCombination key;
};

// An entry's place here must equal the number of its TRowOrder: FOrderActions is filled from this
// table and indexed by int(order).
const TOrderEntry kOrderEntries[] = {
    {TRowOrder::Server, "サーバーの順", Qt::CTRL | Qt::Key_1},
    {TRowOrder::Name, "名前順", Qt::CTRL | Qt::Key_2},
    {TRowOrder::Length, "再生時間の長い順", Qt::CTRL | Qt::Key_3},
};

// ".." first, then the folders, then the recordings, in every order.
std::vector<uint8_t> FileGroups(const TListBox& files) {
  std::vector<uint8_t> groups(size_t(files.Count()));
  for (int i = 0; i < files.Count(); ++i) {
    const std::string_view row = files.Item(i);
    // ".." is tested first, so it gets 0 whatever IsDirectoryRow says of it. The rows "..", a
    // folder, a recording give 0, 1, 2.
    groups[size_t(i)] = row == ".." ? 0 : IsDirectoryRow(row) ? 1 : 2;
  }
  return groups;
}

}  // namespace

TFinding::TFinding(TViewSettings& view, TFileLengths& lengths) : FView(view), FLengths(lengths) {}

void TFinding::Attach(const std::array<TListBox*, 4>& lists, QWidget* filePage) {
  FLists = lists;
  for (size_t i = 0; i < lists.size(); ++i) FFindBars[i] = new TFindBar(lists[i]);
  auto* group = new QActionGroup(filePage);
  for (const TOrderEntry& entry : kOrderEntries) {
    auto* action = new QAction(QString::fromUtf8(entry.text), group);
    action->setCheckable(true);
    action->setShortcut(QKeySequence(entry.key));
    // Wherever the focus is on the File page: the list, its find box, the buttons.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    filePage->addAction(action);
    QObject::connect(action, &QAction::triggered, filePage,
                     [this, order = entry.order] { SetFileOrder(order); });
    FOrderActions << action;
  }
  // Checking an action raises toggled, not triggered, so this does not run SetFileOrder. The
  // exclusive group unchecks the others.
  FOrderActions[int(FileOrder())]->setChecked(true);
  TListBox* files = lists[0];
  files->SetMenuActions(FOrderActions);
  FLengths.Attach(files);
  FLengths.changed = [this] {
    if (FileOrder() == TRowOrder::Length) OrderFiles();
  };
  // After the find box has taken the new rows (it was connected first).
  QObject::connect(files, &TListBox::RowsReplaced, filePage, [this] { OrderFiles(); });
  OrderFiles();
}

TFindBar* TFinding::FindBarOf(const TListBox* list) const {
  for (size_t i = 0; i < FLists.size(); ++i) {
    if (FLists[i] == list) return FFindBars[i];
  }
  return nullptr;
}

TRowOrder TFinding::FileOrder() const {
  return TRowOrder(FView.fileOrder);
}

void TFinding::SetFileOrder(TRowOrder order) {
  ASSERT_UI_THREAD();
  FView.fileOrder = int32_t(order);
  FOrderActions[int(order)]->setChecked(true);
  OrderFiles();
}

void TFinding::FilePageShown(bool shown) {
  if (!shown) {
    FLengths.Stop();
  } else if (FileOrder() == TRowOrder::Length) {
    // No ordering here: lengths that come in later reach the list through `changed`.
    FLengths.Fetch();
  }
}

void TFinding::OrderFiles() {
  TListBox* files = FLists[0];
  TRowFinder& finder = FFindBars[0]->Finder();
  // The server is asked for lengths only for the order by length.
  std::vector<int32_t> lengths;
  if (FileOrder() == TRowOrder::Length) {
    FLengths.Fetch();
    lengths = FLengths.Lengths();
  } else {
    FLengths.Stop();
  }
  if (FileOrder() == TRowOrder::Server) {
    // An order still being made is called off first, so that its callback cannot replace the
    // server's order afterwards.
    finder.CancelOrder();
    files->SetOrder({});
    return;
  }
  finder.Order(FileOrder(), FileGroups(*files), std::move(lengths),
               [files](std::vector<int> order) { files->SetOrder(std::move(order)); });
}
