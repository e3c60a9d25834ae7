#include "widgets/RowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>

#include "rows/RowLayout.h"
#include "widgets/ListRows.h"

namespace {

const QColor kOddRowColor(240, 240, 240);

// Text starts 3 pixels in from the row's left and top edges.
constexpr int kTextInset = 3;

// The style's focus rectangle around the row, kept to its outline: some
// styles also tint the inside, which would hide the row's shading.
void DrawFocusFrame(QPainter* painter, const QStyleOptionViewItem& option,
                    const QColor& background) {
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(option);
  focus.rect = option.rect;
  // Styles that show focus only after keyboard use would hide it otherwise.
  focus.state |= QStyle::State_KeyboardFocusChange;
  focus.backgroundColor = background;
  painter->save();
  painter->setClipRegion(QRegion(option.rect) - QRegion(option.rect.adjusted(1, 1, -1, -1)));
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  painter->restore();
}

}  // namespace

TRowDelegate::TRowDelegate(const TListRows& rows, QObject* parent)
    : QAbstractItemDelegate(parent), rows_(rows) {}

void TRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const int row = index.row();
  if (row < 0 || row >= rows_.Count()) return;
  const bool selected = option.state & QStyle::State_Selected;
  // The highlight does not fade when the list loses focus, as in a classic
  // list box, so it is taken from the active colour group.
  const QColor background = row % 2 == 1 ? kOddRowColor
                            : selected ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                       : option.palette.color(QPalette::Base);
  painter->save();
  painter->fillRect(option.rect, background);
  painter->setPen(Qt::black);
  painter->setFont(option.font);
  // drawText clips to the rectangle unless told otherwise.
  painter->drawText(option.rect.adjusted(kTextInset, kTextInset, 0, 0), kRowTextFlags,
                    rows_.Row(row).text);
  if (option.state & QStyle::State_HasFocus) DrawFocusFrame(painter, option, background);
  painter->restore();
}

QSize TRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int row = index.row();
  if (row < 0 || row >= rows_.Count()) return {};
  // No width of its own: the view stretches every row across the viewport,
  // so rows follow the list's width and no horizontal scroll bar appears.
  return QSize(0, rows_.Row(row).height);
}
