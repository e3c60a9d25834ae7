#pragma once

#include <QLineEdit>
#include <QString>
#include <vector>

#include "find/RowFinder.h"

class TListBox;

// Type to find in a TListBox: a box just under the list that shows only the
// rows holding every word typed (FindWords: letter case, full and half
// width, hiragana and katakana and compatibility forms alike), searched on
// a thread of its own (TRowFinder).
//
// Ctrl+F, or a printable character typed in the list, opens it with that
// character; an input method's composition started in the list goes to it.
// The first match is selected as the matches come; Up and Down move among
// them, Enter reports the selected row as picked (TListBox::Click, as a
// click on it does), Esc empties and closes the box and shows every row,
// the selection kept. New rows in the list (a refill, a folder opened)
// empty and close it.
class TFindBar : public QLineEdit {
  Q_OBJECT
 public:
  // Placed under `list` in its parent's layout, hidden until opened.
  explicit TFindBar(TListBox* list);
  ~TFindBar() override;

  // Shows the box holding `text`, with the focus.
  void Open(const QString& text);
  // Empties and hides the box; the list shows every row again.
  void Close();

  // Searches and orders the list's rows; it always has the list's rows.
  [[nodiscard]] TRowFinder& Finder() { return finder_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RowsReplaced();
  void QueryChanged(const QString& text);
  void Found(std::vector<bool> matches);
  // Selects the match `step` rows below (above, when negative) the one selected.
  void Move(int step);
  // What a key typed in the list does here: true when it was taken.
  bool ListKey(QKeyEvent* event);

  TListBox* list_;
  TRowFinder finder_;
};
