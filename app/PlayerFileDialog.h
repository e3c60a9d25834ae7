#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

// The dialog that picks the player program. It reopens with the file last
// chosen; the first time it opens empty, in the folder of the player set.
class TPlayerFileDialog {
 public:
  explicit TPlayerFileDialog(QWidget* parent);

  // Shows the dialog; the chosen file with native separators, none when
  // the user cancels.
  [[nodiscard]] std::optional<QString> Pick(const QString& currentPlayer);

 private:
  QFileDialog* OpenDialog1;  // a child of the window
  QString FLastPlayerFile;
};
