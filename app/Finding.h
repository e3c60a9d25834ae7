#pragma once

#include <QList>
#include <array>

#include "find/FoldedRows.h"

class QAction;
class QWidget;
class TFileLengths;
class TFindBar;
class TListBox;
struct TViewSettings;

// Finding rows in every list page's list (a find box under each, TFindBar)
// and the File page's order: the server's, by name or by length, chosen in
// the list's context menu or with Ctrl+1, Ctrl+2, Ctrl+3, kept in the view
// settings and applied to every folder the list shows. By length, the
// lengths come from `lengths`, which asks the server for them only while
// that order is chosen and the File page shown. UI thread only.
class TFinding {
 public:
  TFinding(TViewSettings& view, TFileLengths& lengths);

  // The lists: the File page's first, then the channel pages'. `filePage`
  // holds the File page's list and its controls: its order's keys work
  // wherever the focus is on it.
  void Attach(const std::array<TListBox*, 4>& lists, QWidget* filePage);

  // The find box under `list`; null for a list that has none.
  [[nodiscard]] TFindBar* FindBarOf(const TListBox* list) const;
  [[nodiscard]] TRowOrder FileOrder() const;
  // The user chose the File page's order: the list shows it as soon as it
  // is made, and so does every folder from now on.
  void SetFileOrder(TRowOrder order);
  // Another page is shown (`shown` false), or the File page again.
  void FilePageShown(bool shown);
  // The entries of the File list's menu, in the order of TRowOrder.
  [[nodiscard]] const QList<QAction*>& OrderActions() const { return FOrderActions; }

 private:
  // Puts the File list's rows now there in the order chosen.
  void OrderFiles();

  TViewSettings& FView;
  TFileLengths& FLengths;
  std::array<TListBox*, 4> FLists{};
  std::array<TFindBar*, 4> FFindBars{};
  QList<QAction*> FOrderActions;
};
