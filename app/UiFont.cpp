/*
 * Takes the first installed family from a list in order of preference, ignoring letter case; with
 * none installed, the desktop's general font keeps its own family.
 */
#include "app/UiFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont MainFormFont() {
  static const QStringList kFamilies = {"Meiryo UI",    "Yu Gothic UI", "Noto Sans CJK JP",
                                        "Noto Sans JP", "IPAPGothic",   "VL PGothic",
                                        "MS UI Gothic"};
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : kFamilies) {
    if (installed.contains(family, Qt::CaseInsensitive)) {
      font.setFamily(family);
      break;
    }
  }
  // Set last, so it replaces the system font's own size too.
  font.setPixelSize(12);
  return font;
}
