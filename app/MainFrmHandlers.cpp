// The window's handlers: each hands the user's action to the class that
// owns it.
#include "app/KeysWindow.h"
#include "app/MainFrm.h"
#include "app/PlayerFileDialog.h"
#include "app/SettingsBoxes.h"
#include "app/WakeOnLan.h"
#include "common/IntFromText.h"
#include "protocol/ListText.h"
#include "support/Cp932.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

// `tag` is the "Tag" property of the button clicked. Tag 1 gives -30, for example; 5 and any
// number without a case of its own give 60.
int32_t SeekSeconds(int tag) {
  switch (tag) {
    case 0:
      return -60;
    case 1:
      return -30;
    case 2:
      return -15;
    case 3:
      return 15;
    case 4:
      return 30;
    default:
      return 60;
  }
}

}  // namespace

void TMainForm::PageControl1Change() {
  FSession->zapping.PageChanged();
  const int page = ui->PageControl1->ActivePageIndex();
  FSession->browsing.ShowPage(page);
  // Every page but the File page passes false here, which stops the requests for lengths.
  FSession->finding.FilePageShown(page == kPageFile);
}

void TMainForm::Edit1Change() {
  // The new value is stored before ServerChanged runs, so that what it starts can already use it.
  FSession->server.host = SettingText(ui->Edit1);
  FSession->browsing.ServerChanged();
}

void TMainForm::Edit2Change() {
  // "server port,player port", split like a list with commas; blanks belong
  // to the items.
  const TListText items = SplitListText(SettingText(ui->Edit2), ',');
  // "1000,2000" sets port 1000 and player port 2000. With any other number of items, as while the
  // text is half typed, both ports keep their values.
  if (items.Count() == 2) {
    FSession->server.port = IntFromText(items[0], kDefaultPort);
    FSession->server.vlcPort = IntFromText(items[1], kPortBoxVLCPort);
  }
  FSession->browsing.ServerChanged();
}

void TMainForm::Edit3Change() {
  // The path concerns only the player on this machine, so the server's lists need no
  // ServerChanged.
  FSession->server.vlcPath = SettingText(ui->Edit3);
}

void TMainForm::Edit4Change() {
  FSession->server.username = SettingText(ui->Edit4);
  FSession->browsing.ServerChanged();
}

void TMainForm::Edit5Change() {
  FSession->server.password = SettingText(ui->Edit5);
  FSession->stored.PasswordEdited();
  FSession->browsing.ServerChanged();
}

void TMainForm::ComboBox1Change() {
  // The index itself is the quality sent with a play request; a stream already playing keeps its
  // own.
  FSession->server.quality = ui->ComboBox1->currentIndex();
}

void TMainForm::Button1Click() {
  // The dialog is a child of the window too, but this pointer goes first: members are destroyed
  // before the QMainWindow base deletes its children.
  if (!FPlayerDialog) FPlayerDialog = std::make_unique<TPlayerFileDialog>(this);
  const std::optional<QString> chosen = FPlayerDialog->Pick(FromCp932(FSession->server.vlcPath));
  if (chosen) ui->Edit3->setText(*chosen);  // runs Edit3Change when the path differs
}

void TMainForm::Button2Click() {
  FSession->browsing.FetchQualities();
}

void TMainForm::ListBox1Click() {
  FSession->PickFileRow(*ui->ListBox1, false);
}

void TMainForm::ListBox2Click(TListBox* sender) {
  FSession->zapping.PlayChannel(*sender);
}

void TMainForm::ButtonClick(int tag) {
  // SeekBy gives nothing while the bar's maximum is 0, as for a live channel, and the click then
  // does nothing.
  if (const std::optional<int32_t> from = FSession->playback.SeekBy(SeekSeconds(tag))) {
    FSession->SeekFileRow(*ui->ListBox1, *from);
  }
}

void TMainForm::TrackBar1Change() {
  // This also runs when the clock moves the bar; BarMoved tells the two apart and only notes a
  // seek, which ApplicationEvents1Idle carries out once the button is released.
  FSession->playback.BarMoved();
}

void TMainForm::ApplicationEvents1Idle() {
  if (const std::optional<int32_t> from = FSession->playback.SeekReleased()) {
    FSession->SeekFileRow(*ui->ListBox1, *from);
  }
}

void TMainForm::Timer2Timer() {
  FSession->playback.ClockTick();
}

void TMainForm::FormClose(bool& close) {
  // False makes the window's event filter ignore the close event.
  close = FSession->closing.MayClose();
}

void TMainForm::Timer1Timer() {
  // Force comes before close(), which leads back through FormClose to MayClose.
  FSession->closing.Force();
  close();
}

void TMainForm::Button9Click() {
  const int32_t port = WakeOnLanPort(SettingText(ui->Edit7), FSession->server.port);
  const TResult<void> sent = SendWakeOnLan(SettingText(ui->Edit6), ui->CheckBox1->isChecked(),
                                           SettingText(ui->Edit1), port);
  // After a failed send no wait for the server begins.
  if (!sent) {
    FShowError(QString::fromStdString(sent.Error()));
    return;
  }
  FSession->WaitAfterWakeButton(ui->PageControl1->ActivePageIndex());
}

void TMainForm::F1KeyPress() {
  if (!FKeysWindow) FKeysWindow = std::make_unique<TKeysWindow>(this);
  FKeysWindow->Open();
}
