// The settings page: the boxes that set the window state.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/MainFrm.h"
#include "common/IntFromText.h"
#include "protocol/ListText.h"
#include "settings/Settings.h"
#include "support/Cp932.h"
#include "ui_MainFrm.h"
#include "workers/ListingThreads.h"

std::string TMainForm::SettingText(const QLineEdit* box) {
  QString text = box->text();
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  return ToCp932(text);
}

void TMainForm::Edit1Change() {
  FHost = SettingText(ui->Edit1);
  RebuildBaseURL();
  FReloadFlags |= kReloadServerLists;
}

void TMainForm::Edit2Change() {
  // "server port,player port", split like a list with commas; blanks belong
  // to the items.
  const TListText items = SplitListText(SettingText(ui->Edit2), ',');
  if (items.Count() == 2) {
    FPort = IntFromText(items[0], kDefaultPort);
    FVLCPort = IntFromText(items[1], kPortBoxVLCPort);
  }
  RebuildBaseURL();
  FReloadFlags |= kReloadServerLists;
}

void TMainForm::Edit3Change() {
  FVLCPath = SettingText(ui->Edit3);
}

void TMainForm::Edit4Change() {
  FUsername = SettingText(ui->Edit4);
  FReloadFlags |= kReloadServerLists;
}

void TMainForm::Edit5Change() {
  FPassword = SettingText(ui->Edit5);
  FPasswordEdited = true;
  FReloadFlags |= kReloadServerLists;
}

void TMainForm::ComboBox1Change() {
  FQuality = ui->ComboBox1->currentIndex();
}

void TMainForm::Button1Click() {
  if (!OpenDialog1) {
    OpenDialog1 = new QFileDialog(this);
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
  if (!FLastPlayerFile.isEmpty()) {
    OpenDialog1->selectFile(FLastPlayerFile);
  } else if (!FVLCPath.empty()) {
    // The first time it opens empty, in the folder of the player set now.
    OpenDialog1->setDirectory(QFileInfo(FromCp932(FVLCPath)).absolutePath());
  }
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  FLastPlayerFile = QDir::toNativeSeparators(chosen.first());
  ui->Edit3->setText(FLastPlayerFile);  // runs Edit3Change when the path differs
}

void TMainForm::Button2Click() {
  // The status bar keeps what it shows.
  StartRequest<TGetSettingInfoThread>(nullptr, TCursor::Hourglass, *this, CreateHTTP(), FBaseURL);
}
