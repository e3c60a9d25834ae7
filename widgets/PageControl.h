#pragma once

#include <QTabWidget>

class QStackedWidget;

// The window's tabbed pages. Besides QTabWidget it knows a state with no page
// selected (index -1, nothing shown until the user picks a tab), and it tells
// the user's choice of a tab apart from the program's selection: only the
// former raises `UserPageChange`.
class TPageControl : public QTabWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  // The index of the page shown, -1 when no page is.
  [[nodiscard]] int ActivePageIndex() const;
  // Selects a page from the program; -1 or any index out of range selects none.
  void SetActivePageIndex(int index);

 signals:
  void UserPageChange();

 private:
  void OnCurrentChanged(int index);
  void OnTabBarClicked(int index);
  QStackedWidget* Stack() const;

  bool noPage_ = false;
  bool selecting_ = false;
};
