// What the request workers deliver to the window: the lists, and the end of
// the busy state.
#include <QComboBox>

#include "app/MainFrm.h"
#include "support/Cp932.h"
#include "support/UiThread.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

void TMainForm::EndRequest() {
  ASSERT_UI_THREAD();
  FHttpThread = {};
  SetHourglass(false);
  SetStatusText({});
}

namespace {

void Fill(TListBox* list, TMeasuredRows rows) {
  if (rows.bytes.Empty()) {
    list->Clear();
  } else {
    list->Assign(std::move(rows));
  }
}

}  // namespace

void TMainForm::FileListArrived(TMeasuredRows rows) {
  ASSERT_UI_THREAD();
  Fill(ui->ListBox1, std::move(rows));
  // Also after a failure: returning to the page does not ask again.
  FReloadFlags &= ~uint32_t(kReloadFileList);
}

void TMainForm::ChannelListArrived(int32_t space, TMeasuredRows rows) {
  ASSERT_UI_THREAD();
  if (space < 0 || space >= int32_t(FChannelLists.size())) return;
  Fill(FChannelLists[size_t(space)], std::move(rows));
}

void TMainForm::QualityListArrived(TListText rows) {
  ASSERT_UI_THREAD();
  QComboBox* box = ui->ComboBox1;
  box->clear();
  QStringList items;
  for (size_t i = 0; i < rows.Count(); ++i) items << FromCp932(rows[i]);
  box->addItems(items);
  if (box->count() == 0) {
    FQuality = -1;
    box->setCurrentIndex(-1);
  } else {
    if (FQuality < 0 || FQuality >= box->count()) FQuality = 0;
    box->setCurrentIndex(FQuality);  // the program's choice raises no ComboBox1Change
  }
  FReloadFlags &= ~uint32_t(kReloadQualityList);
}
