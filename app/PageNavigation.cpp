// Page changes: which list each page fetches, and when.
#include "app/MainFrm.h"
#include "app/StatusTexts.h"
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
      // The worker measures the rows for the list as it is now, emptied.
      StartRequest<TGetFileListThread>(kStatusFileList, TCursor::Hourglass, *this, CreateHTTP(),
                                       FBaseURL, -1, ui->ListBox1->LiveRowMetrics());
    }
  } else if (page >= 1 && page <= 3) {
    // Channel pages fetch on every visit.
    TListBox* list = FChannelLists[size_t(page - 1)];
    list->Clear();
    StartRequest<TGetChannelListThread>(kStatusChannelList, TCursor::Hourglass, *this, CreateHTTP(),
                                        FBaseURL, page - 1, list->LiveRowMetrics());
  } else if (page == kPageSettings) {
    if ((FReloadFlags & kReloadQualityList) && !FHost.empty()) {
      ui->ComboBox1->clear();
      StartRequest<TGetSettingInfoThread>(kStatusSettingInfo, TCursor::Arrow, *this, CreateHTTP(),
                                          FBaseURL);
    }
  }
}
