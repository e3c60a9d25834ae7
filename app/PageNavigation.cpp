// Page changes: which list each page fetches, and when.
#include "app/MainFrm.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"
#include "workers/ListingThreads.h"

void TMainForm::PageControl1Change() {
  TerminateCurrentRequest();
  SetHourglass(false);
  const int page = ui->PageControl1->ActivePageIndex();
  if (page == kPageFile) {
    if (FReloadFlags & kReloadFileList) {
      ui->ListBox1->Clear();
      SetStatusText("ファイル一覧の取得中");
      SetHourglass(true);
      // The worker measures the rows for the list as it is now, emptied.
      FHttpThread = StartThread<TGetFileListThread>(*this, CreateHTTP(), FBaseURL, -1,
                                                    ui->ListBox1->RowMetrics());
    }
  } else if (page >= 1 && page <= 3) {
    // Channel pages fetch on every visit.
    TListBox* list = FChannelLists[size_t(page - 1)];
    list->Clear();
    SetStatusText("チャンネル一覧の取得中");
    SetHourglass(true);
    FHttpThread = StartThread<TGetChannelListThread>(*this, CreateHTTP(), FBaseURL, page - 1,
                                                     list->RowMetrics());
  } else if (page == kPageSettings) {
    if ((FReloadFlags & kReloadQualityList) && !FHost.empty()) {
      ui->ComboBox1->clear();
      SetStatusText("設定情報の取得中");
      FHttpThread = StartThread<TGetSettingInfoThread>(*this, CreateHTTP(), FBaseURL);
    }
  }
}
