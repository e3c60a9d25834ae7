#include "widgets/FindBar.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>

#include "find/Folding.h"
#include "support/UiThread.h"
#include "widgets/ListBox.h"

namespace {

// What a screen reader calls the box, and what it shows while empty.
constexpr const char* kAccessibleName = "一覧の絞り込み";
constexpr const char* kPlaceholder = "絞り込み (Esc で閉じる)";

// Text a key types, for opening the box: printable, and not a blank (a
// blank keeps selecting in the list).
bool TypesText(const QKeyEvent* event) {
  const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const QString text = event->text();
  return !text.isEmpty() && !(event->modifiers() & commands) && text.front().isPrint() &&
         !text.front().isSpace();
}

}  // namespace

TFindBar::TFindBar(TListBox* list) : QLineEdit(list->parentWidget()), list_(list), finder_(this) {
  setObjectName(list->objectName() + QStringLiteral("Find"));
  setAccessibleName(QString::fromUtf8(kAccessibleName));
  setPlaceholderText(QString::fromUtf8(kPlaceholder));
  setClearButtonEnabled(true);
  hide();
  if (auto* layout = qobject_cast<QBoxLayout*>(list->parentWidget()->layout())) {
    layout->insertWidget(layout->indexOf(list) + 1, this);
  }
  // An input method's composition may start in the list; it comes here.
  list->setAttribute(Qt::WA_InputMethodEnabled);
  list->installEventFilter(this);
  connect(list, &TListBox::RowsReplaced, this, &TFindBar::RowsReplaced);
  connect(this, &QLineEdit::textChanged, this, &TFindBar::QueryChanged);
  RowsReplaced();
}

TFindBar::~TFindBar() = default;

void TFindBar::Open(const QString& text) {
  ASSERT_UI_THREAD();
  if (isHidden()) {
    setText(text);
    show();
  } else {
    end(false);
    insert(text);
  }
  // Not a reason that selects the whole text: typing goes on after it.
  setFocus(Qt::OtherFocusReason);
}

void TFindBar::Close() {
  ASSERT_UI_THREAD();
  const bool focused = hasFocus();
  clear();
  hide();
  if (focused) list_->setFocus(Qt::OtherFocusReason);
}

void TFindBar::RowsReplaced() {
  // The rows a thread reads: shared with the list, never changed.
  auto rows = list_->Rows();
  const std::vector<TListRow>* view = rows.get();
  finder_.SetRows({int(view->size()),
                   [view](int index) { return QStringView((*view)[size_t(index)].text); },
                   std::move(rows)});
  Close();
}

void TFindBar::QueryChanged(const QString& text) {
  if (FindWords(text).isEmpty()) {
    // Everything, at once: nothing to search for.
    finder_.CancelFind();
    list_->ClearFilter();
    return;
  }
  finder_.Find(text, [this](std::vector<bool> matches) { Found(std::move(matches)); });
}

void TFindBar::Found(std::vector<bool> matches) {
  list_->SetFilter(std::move(matches));
  list_->SetItemIndex(list_->IndexOfShown(0));
}

void TFindBar::Move(int step) {
  const int count = list_->ShownCount();
  if (count == 0) return;
  const int at = list_->ShownOf(list_->ItemIndex());
  const int to = at < 0 ? 0 : std::clamp(at + step, 0, count - 1);
  list_->SetItemIndex(list_->IndexOfShown(to));
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Up:
        Move(-1);
        return;
      case Qt::Key_Down:
        Move(1);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        list_->ClickSelected();
        return;
      case Qt::Key_Escape:
        Close();
        return;
      default:
        break;
    }
  }
  QLineEdit::keyPressEvent(event);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_) return QLineEdit::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) return ListKey(static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::InputMethod) {
    // The composition goes on in the box, which has the focus from here.
    Open(QString());
    QCoreApplication::sendEvent(this, event);
    return true;
  }
  return false;
}

bool TFindBar::ListKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::Find)) {
    Open(QString());
    selectAll();
    return true;
  }
  if (!TypesText(event)) return false;
  Open(event->text());
  return true;
}
