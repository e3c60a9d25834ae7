#pragma once

#include <QDialog>
#include <span>

class QTableWidget;

// One key of the program: where it works, the keys, what they do. The
// window F1 opens shows these rows, and README.md's "Keys" table has the
// same rows, word for word (a test holds both in step).
struct TProgramKey {
  const char* where;
  const char* keys;
  const char* does;
};

// Every key of the program, in the order shown.
[[nodiscard]] std::span<const TProgramKey> ProgramKeys();

// The small window F1 opens: the keys of the program, one row each. It
// stays open beside the main window until closed (Esc, its button).
class TKeysWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TKeysWindow(QWidget* parent);

  // Shows the window, or brings it to the front when it is open.
  void Open();
  [[nodiscard]] QTableWidget* Table() const { return FTable; }

 private:
  QTableWidget* FTable;
};
