#include "app/PlayerFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

TPlayerFileDialog::TPlayerFileDialog(QWidget* parent) : OpenDialog1(new QFileDialog(parent)) {
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // VLC, and mpv beside it (driven through its JSON IPC).
#ifdef Q_OS_WIN
  OpenDialog1->setNameFilter("VLC media player(vlc.exe) / mpv(mpv.exe) (vlc.exe mpv.exe)");
#else
  // The caption stays that of the Windows build; here the players are
  // "vlc" and "mpv".
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilter("VLC media player(vlc.exe) / mpv(mpv.exe) (vlc mpv)");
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
