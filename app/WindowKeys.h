#pragma once

#include <QObject>

class QWidget;
class TZapping;

// The keys of the channel pages that work from anywhere in the window but
// a text box (a line edit, a spin box, an editable combo box's edit, a text
// edit with the focus, which keep their own meaning of the keys):
// Ctrl+Down and Ctrl+Up play the next and the previous channel of the page
// as shown, Ctrl+Backspace the channel that played before the current one,
// Ctrl+D marks or unmarks the selected channel as a favourite. It watches
// the application's key presses for those that go to the window's widgets,
// before any widget sees them (a list would move its current row on
// Ctrl+Down). Removes itself when it goes.
class TWindowKeys : public QObject {
 public:
  TWindowKeys(QWidget& window, TZapping& zapping);
  ~TWindowKeys() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& FWindow;
  TZapping& FZapping;
};
