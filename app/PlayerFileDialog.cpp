#include "app/PlayerFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

TPlayerFileDialog::TPlayerFileDialog(QWidget* parent) : OpenDialog1(new QFileDialog(parent)) {
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
#ifdef Q_OS_WIN
  OpenDialog1->setNameFilter("VLC media player(vlc.exe)");
#else
  // The caption stays that of the Windows build; here the player is "vlc".
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilter("VLC media player(vlc.exe) (vlc)");
#endif
}

std::optional<QString> TPlayerFileDialog::Pick(const QString& currentPlayer) {
  if (!FLastPlayerFile.isEmpty()) {
    OpenDialog1->selectFile(FLastPlayerFile);
  } else if (!currentPlayer.isEmpty()) {
    OpenDialog1->setDirectory(QFileInfo(currentPlayer).absolutePath());
  }
  if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  FLastPlayerFile = QDir::toNativeSeparators(chosen.first());
  return FLastPlayerFile;
}
