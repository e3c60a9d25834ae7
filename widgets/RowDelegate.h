#pragma once

#include <QAbstractItemDelegate>

class TListRows;

// Draws and sizes the rows of a TListBox. Every second row (odd positions)
// is light grey whether selected or not, even rows show the list background
// or, when selected, the highlight; the text is always black. A row's marks
// (TRowMark) are drawn over it: a bar in the padding below the text, a
// check mark at the right edge and a favourite's star beside it. The size
// is the height measured when the row was added, never measured again,
// marks or not.
class TRowDelegate : public QAbstractItemDelegate {
  Q_OBJECT
 public:
  TRowDelegate(const TListRows& rows, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;

 private:
  const TListRows& rows_;
};
