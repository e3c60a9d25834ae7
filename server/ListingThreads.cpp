#include "server/ListingThreads.h"

#include "app/MainFrm.h"
#include "common/Cp932.h"
#include "server/ListBox.h"
#include "server/ListText.h"
#include "server/Requests.h"
#include "ui_MainFrm.h"

TGetFileListThread::TGetFileListThread(std::unique_ptr<THttpClient> http,
                                       const std::string& baseUrl, int32_t dirIndex)
    : THttpThread(std::move(http), baseUrl + Requests::GetFileList(dirIndex)) {}

void TGetFileListThread::Completed() {
  if (!Terminated()) {
    TListBox* list = MainForm->Controls()->ListBox1;
    if (!FResponse.empty()) {
      list->Assign(SplitListText(FResponse));
    } else {
      list->Clear();
    }
    EndRequest();
    // Also after a failure: returning to the page does not ask again.
    MainForm->FReloadFlags &= ~uint32_t(kReloadFileList);
  }
  ReleaseHTTP();
}

TGetChannelListThread::TGetChannelListThread(std::unique_ptr<THttpClient> http,
                                             const std::string& baseUrl, int32_t space,
                                             TListBox* listBox)
    : THttpThread(std::move(http), baseUrl + Requests::GetChannelList(space)),
      FListBox(listBox) {}

void TGetChannelListThread::Completed() {
  if (!Terminated()) {
    if (!FResponse.empty()) {
      // "<br>" breaks a line inside a row; it never starts a new row.
      FListBox->Assign(SplitListText(ReplaceLineBreakTags(FResponse)));
    } else {
      FListBox->Clear();
    }
    EndRequest();
  }
  ReleaseHTTP();
}

void TGetSettingInfoThread::Execute() {
  try {
    FQualityList = FHTTP->Get(FURL + Requests::GetQualityList());
  } catch (...) {
    // No qualities: the box stays empty.
  }
  Synchronize([this] { Completed(); });
}

void TGetSettingInfoThread::Completed() {
  if (!Terminated()) {
    QComboBox* box = MainForm->Controls()->ComboBox1;
    box->clear();
    if (!FQualityList.empty()) {
      QStringList items;
      const TListText rows = SplitListText(FQualityList);
      for (size_t i = 0; i < rows.Count(); ++i) items << FromCp932(rows[i]);
      box->addItems(items);
    }
    int32_t& quality = MainForm->FQuality;
    if (box->count() == 0) {
      quality = -1;
      box->setCurrentIndex(-1);
    } else {
      if (quality < 0 || quality >= box->count()) quality = 0;
      box->setCurrentIndex(quality);  // the program's choice raises no ComboBox1Change
    }
    EndRequest();
    MainForm->FReloadFlags &= ~uint32_t(kReloadQualityList);
  }
  ReleaseHTTP();
}
