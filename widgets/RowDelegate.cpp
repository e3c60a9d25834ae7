#include "widgets/RowDelegate.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "rows/RowLayout.h"
#include "widgets/ListRows.h"

namespace {

const QColor kOddRowColor(240, 240, 240);

// Text starts 3 pixels in from the row's left and top edges.
constexpr int kTextInset = 3;

// The marks' colours hold on the white and grey rows and on the highlight.
const QColor kPartColor(230, 110, 0);
const QColor kDoneColor(0, 130, 40);
const QColor kStarColor(235, 170, 0);
const QColor kStarEdgeColor(140, 90, 0);

// A row is measured as its text plus the font's pixel height, and its text
// starts kTextInset below the top: below the text there are that height less
// kTextInset pixels of padding. The foot bar lies in them, a quarter of the
// font high (3 pixels of a 12-pixel font, 2 at the least) and 2 pixels above
// the row's edge (the outermost one is the focus frame's).
QRect FootTrack(const QRect& row, const QFont& font) {
  const int fontHeight = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  const int height = std::max(2, fontHeight / 4);
  return QRect(row.left() + kTextInset, row.bottom() - 1 - height, row.width() - 2 * kTextInset,
               height);
}

// Where a mark stands in the row's first line: `slot` marks in from the
// right edge (0 the outermost), as wide as most of the font's line is high,
// so it grows with the font and the screen's scale.
QRectF MarkBox(const QRect& row, const QFont& font, int slot) {
  const QFontMetrics metrics(font);
  const int size = std::max(8, metrics.ascent() * 4 / 5);
  return QRectF(row.right() - kTextInset - (slot + 1) * size - slot * kTextInset + 1,
                row.top() + kTextInset + (metrics.height() - size) / 2.0, size, size);
}

// A filled circle with a white check mark in it.
void DrawDoneMark(QPainter* painter, const QRect& row, const QFont& font) {
  const QRectF circle = MarkBox(row, font, 0);
  const qreal size = circle.width();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(kDoneColor);
  painter->drawEllipse(circle);
  QPainterPath check;
  check.moveTo(circle.left() + size * 0.25, circle.top() + size * 0.52);
  check.lineTo(circle.left() + size * 0.43, circle.top() + size * 0.70);
  check.lineTo(circle.left() + size * 0.76, circle.top() + size * 0.32);
  painter->setPen(
      QPen(Qt::white, std::max(1.5, size / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(check);
}

// A five-pointed star, filled, with a darker edge that holds on the
// highlight and on the white and grey rows.
void DrawStar(QPainter* painter, const QRectF& box) {
  const QPointF centre = box.center();
  const double outer = box.width() / 2.0;
  const double inner = outer * 0.45;
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double r = i % 2 == 0 ? outer : inner;
    star << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
  }
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(kStarEdgeColor, std::max(1.0, box.width() / 12.0), Qt::SolidLine,
                       Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(kStarColor);
  painter->drawPolygon(star);
}

// The row's marks, drawn over its background and text.
void DrawMark(QPainter* painter, const QRect& row, const QFont& font, const TRowMark& mark) {
  if (mark.favourite) DrawStar(painter, MarkBox(row, font, mark.done ? 1 : 0));
  if (!mark.done && mark.fraction <= 0) return;
  const QRect track = FootTrack(row, font);
  if (mark.done) {
    painter->fillRect(track, kDoneColor);
    DrawDoneMark(painter, row, font);
    return;
  }
  const double fraction = std::clamp(mark.fraction, 0.0, 1.0);
  const int width = int(track.width() * fraction + 0.5);
  if (width > 0)
    painter->fillRect(QRect(track.topLeft(), QSize(width, track.height())), kPartColor);
}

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
  // Rows are shaded by where they are shown; the row itself is named by its index.
  const int row = index.row();
  const int item = rows_.IndexOfShown(row);
  if (item < 0) return;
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
                    rows_.Row(item).text);
  const TRowMark mark = rows_.Mark(item);
  if (mark.done || mark.fraction > 0 || mark.favourite) {
    DrawMark(painter, option.rect, option.font, mark);
  }
  if (option.state & QStyle::State_HasFocus) DrawFocusFrame(painter, option, background);
  painter->restore();
}

QSize TRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int item = rows_.IndexOfShown(index.row());
  if (item < 0) return {};
  // No width of its own: the view stretches every row across the viewport,
  // so rows follow the list's width and no horizontal scroll bar appears.
  return QSize(0, rows_.Height(item));
}
