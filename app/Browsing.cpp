#include "app/Browsing.h"

#include <QComboBox>
#include <QStringList>
#include <QTimer>

#include "app/Closing.h"
#include "app/RequestSlot.h"
#include "app/ServerSettings.h"
#include "app/StatusTexts.h"
#include "support/UiThread.h"
#include "widgets/ListBox.h"
#include "workers/ListingThreads.h"

namespace {

void Fill(TListBox* list, TMeasuredRows rows) {
  if (rows.bytes.Empty()) {
    list->Clear();
  } else {
    list->Assign(std::move(rows));
  }
}

}  // namespace

int SpaceOfPage(int page) {
  return page >= 1 && page <= 3 ? page - 1 : -1;
}

TBrowsing::TBrowsing(TServerSettings& server, TRequestSlot& requests, TClosing& closing)
    : FServer(server), FRequests(requests), FClosing(closing) {}

void TBrowsing::Attach(const TLists& lists) {
  FLists = lists;
  if (!FFirstListMetrics) return;
  TListBox* list = ListOfPage(FFirstListPage);
  QTimer::singleShot(0, list, [list, metrics = std::move(FFirstListMetrics)] {
    list->TakeOverLiveRowMetrics(metrics);
  });
}

bool TBrowsing::HasList(int page) {
  return page == kPageFile || SpaceOfPage(page) >= 0;
}

void TBrowsing::StartFirstList(int page) {
  FFirstListPage = page;
  FFirstListMetrics = std::make_shared<TLiveRowMetrics>();
  StartPageList(page, FFirstListMetrics);
}

TListBox* TBrowsing::ListOfPage(int page) const {
  if (page == kPageFile) return FLists.files;
  const int space = SpaceOfPage(page);
  return space < 0 ? nullptr : FLists.channels[size_t(space)];
}

void TBrowsing::StartPageList(int page, TRowMetricsSource metrics) {
  IListingHost& host = *this;
  // Made again after a wait for the server, for the list as it is then.
  auto again = [this, page] { LoadPageList(page); };
  if (page == kPageFile) {
    if (fileListAsked) fileListAsked();
    FFolderAsked.reset();
    FRequests.StartRetryable<TGetFileListThread>(again, kStatusFileList, TCursor::Hourglass, host,
                                                 FServer.CreateHTTP(), FServer.BaseURL(), -1,
                                                 std::move(metrics));
  } else if (const int space = SpaceOfPage(page); space >= 0) {
    FRequests.StartRetryable<TGetChannelListThread>(again, kStatusChannelList, TCursor::Hourglass,
                                                    host, FServer.CreateHTTP(), FServer.BaseURL(),
                                                    space, std::move(metrics));
  }
}

void TBrowsing::LoadPageList(int page) {
  if (page == kPageSettings) {
    if (!FServer.host.empty()) FetchQualities();
    return;
  }
  if (TListBox* list = ListOfPage(page)) StartPageList(page, list->LiveRowMetrics());
}

void TBrowsing::ShowPage(int page) {
  FRequests.Terminate();
  TStatusBar::SetHourglass(false);
  if (page == kPageSettings) {
    if ((FReloadFlags & kReloadQualityList) && !FServer.host.empty()) {
      FLists.qualities->clear();
      FRequests.StartRetryable<TGetSettingInfoThread>(
          [this] { FetchQualities(); }, kStatusSettingInfo, TCursor::Arrow,
          static_cast<IListingHost&>(*this), FServer.CreateHTTP(), FServer.BaseURL());
    }
    return;
  }
  TListBox* list = ListOfPage(page);
  // Channel pages fetch on every visit, the File page when due.
  if (!list || (page == kPageFile && !(FReloadFlags & kReloadFileList))) return;
  list->Clear();
  // The worker measures the rows for the list as it is now, emptied.
  StartPageList(page, list->LiveRowMetrics());
}

void TBrowsing::OpenFolder(int index) {
  // Browsing counts too: closing the window then asks the server to stop.
  FClosing.MarkStreaming();
  if (fileListAsked) fileListAsked();
  FFolderAsked = std::string(FLists.files->Item(index));
  // The rows stay until the reply replaces them, also while the server is
  // woken: the same row is asked for then.
  FRequests.StartRetryable<TGetFileListThread>(
      [this, index] { OpenFolder(index); }, kStatusFileList, TCursor::Hourglass,
      static_cast<IListingHost&>(*this), FServer.CreateHTTP(), FServer.BaseURL(), index,
      FLists.files->LiveRowMetrics());
}

void TBrowsing::FetchQualities() {
  // The status bar keeps what it shows.
  FRequests.StartRetryable<TGetSettingInfoThread>(
      [this] { FetchQualities(); }, nullptr, TCursor::Hourglass, static_cast<IListingHost&>(*this),
      FServer.CreateHTTP(), FServer.BaseURL());
}

void TBrowsing::EndRequest() {
  FRequests.Ended();
}

bool TBrowsing::ServerUnreachable() {
  return FRequests.ServerUnreachable();
}

void TBrowsing::FileListArrived(TMeasuredRows rows) {
  ASSERT_UI_THREAD();
  // The server moved only when it listed the folder.
  if (!rows.bytes.Empty()) {
    if (!FFolderAsked) {
      FFolders.clear();
    } else if (*FFolderAsked == "..") {
      if (!FFolders.empty()) FFolders.pop_back();
    } else {
      FFolders.push_back(*FFolderAsked);
    }
  }
  ++FFileListsShown;
  Fill(FLists.files, std::move(rows));
  // Also after a failure: returning to the page does not ask again.
  MarkLoaded(kReloadFileList);
}

void TBrowsing::ChannelListArrived(int32_t space, TMeasuredRows rows) {
  ASSERT_UI_THREAD();
  if (space < 0 || space >= int32_t(FLists.channels.size())) return;
  Fill(FLists.channels[size_t(space)], std::move(rows));
  if (channelListShown) channelListShown(space);
}

void TBrowsing::QualityListArrived(QStringList qualities) {
  ASSERT_UI_THREAD();
  QComboBox* box = FLists.qualities;
  box->clear();
  box->addItems(qualities);
  int32_t& quality = FServer.quality;
  if (box->count() == 0) {
    quality = -1;
    box->setCurrentIndex(-1);
  } else {
    if (quality < 0 || quality >= box->count()) quality = 0;
    box->setCurrentIndex(quality);  // the program's choice raises no ComboBox1Change
  }
  MarkLoaded(kReloadQualityList);
}
