#include "widgets/PageControl.h"

#include <QStackedWidget>
#include <QTabBar>

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, &TPageControl::OnCurrentChanged);
  connect(this, &QTabWidget::tabBarClicked, this, &TPageControl::OnTabBarClicked);
}

QStackedWidget* TPageControl::Stack() const {
  return findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

int TPageControl::ActivePageIndex() const {
  return noPage_ ? -1 : currentIndex();
}

void TPageControl::SetActivePageIndex(int index) {
  selecting_ = true;
  if (index >= 0 && index < count()) {
    noPage_ = false;
    setCurrentIndex(index);
  } else {
    noPage_ = true;
  }
  if (QStackedWidget* stack = Stack()) stack->setVisible(!noPage_);
  selecting_ = false;
}

void TPageControl::OnCurrentChanged(int) {
  if (selecting_) return;
  if (noPage_) {
    noPage_ = false;
    if (QStackedWidget* stack = Stack()) stack->setVisible(true);
  }
  emit UserPageChange();
}

void TPageControl::OnTabBarClicked(int index) {
  // With no page selected the tab bar still marks one tab as current, and a
  // click on that tab changes no index; it must still show the page.
  if (selecting_ || !noPage_ || index < 0 || index != currentIndex()) return;
  noPage_ = false;
  if (QStackedWidget* stack = Stack()) stack->setVisible(true);
  emit UserPageChange();
}
