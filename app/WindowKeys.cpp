/*
 * An application-wide event filter that turns a few Ctrl keys into calls on TZapping. A key press
 * has to pass each test in eventFilter: false lets it go on to its widget, true ends it here, even
 * when TZapping finds nothing to do.
 */
#include "app/WindowKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "app/Zapping.h"

namespace {

// Where the user types: these keys are theirs there.
bool TextBox(const QWidget* w) {
  if (w == nullptr) return false;
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)) {
    return true;
  }
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return combo != nullptr && combo->isEditable();
}

}  // namespace

TWindowKeys::TWindowKeys(QWidget& window, TZapping& zapping) : FWindow(window), FZapping(zapping) {
  qApp->installEventFilter(this);
}

TWindowKeys::~TWindowKeys() {
  qApp->removeEventFilter(this);
}

bool TWindowKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != &FWindow) return false;
  // Asks for the focus, not `watched`: a key that a text box ignores is offered to its parents
  // next, and those deliveries come through here too.
  if (TextBox(QApplication::focusWidget())) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Arrows on the keypad carry KeypadModifier as well and still count; Ctrl+Shift+Down does not.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
  switch (key->key()) {
    case Qt::Key_Down:
      FZapping.Step(+1);
      return true;
    case Qt::Key_Up:
      FZapping.Step(-1);
      return true;
    case Qt::Key_Backspace:
      FZapping.PlayPrevious();
      return true;
    case Qt::Key_D:
      FZapping.ToggleFavourite();
      return true;
    default:
      return false;
  }
}
