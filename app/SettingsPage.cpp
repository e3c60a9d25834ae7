// The settings page: the boxes that set the window state.
#include "app/MainFrm.h"
#include "common/Cp932.h"
#include "common/IntFromText.h"
#include "server/ListText.h"
#include "ui_MainFrm.h"

void TMainForm::Edit1Change() {
  FHost = ToCp932(ui->Edit1->text());
  RebuildBaseURL();
  FReloadFlags |= kReloadFileList | kReloadQualityList;
}

void TMainForm::Edit2Change() {
  // "server port,player port", split like a list with commas; blanks belong
  // to the items.
  const std::vector<std::string> items = SplitListText(ToCp932(ui->Edit2->text()), ',');
  if (items.size() == 2) {
    FPort = IntFromText(items[0], 40001);
    FVLCPort = IntFromText(items[1], 40002);
  }
  RebuildBaseURL();
  FReloadFlags |= kReloadFileList | kReloadQualityList;
}

void TMainForm::Edit3Change() { FVLCPath = ToCp932(ui->Edit3->text()); }

void TMainForm::Edit4Change() {
  FUsername = ToCp932(ui->Edit4->text());
  FReloadFlags |= kReloadFileList | kReloadQualityList;
}

void TMainForm::Edit5Change() {
  FPassword = ToCp932(ui->Edit5->text());
  FReloadFlags |= kReloadFileList | kReloadQualityList;
}
