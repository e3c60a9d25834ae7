#include "server/ListingThreads.h"

#include "server/ListText.h"
#include "server/RequestHost.h"
#include "server/Requests.h"

// Each listing splits its reply on the worker's thread, so the UI thread only
// takes the finished rows.

TGetFileListThread::TGetFileListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                       const std::string& baseUrl, int32_t dirIndex)
    : THttpThread(host, std::move(http), baseUrl + Requests::GetFileList(dirIndex)),
      FHost(host) {}

void TGetFileListThread::Execute() {
  try {
    FResponse = Get(FURL);
    FRows = SplitListText(FResponse);
  } catch (...) {
    // No rows: the list is emptied.
  }
  SynchronizeCompleted();
}

void TGetFileListThread::Apply() { FHost.FileListArrived(std::move(FRows)); }

TGetChannelListThread::TGetChannelListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                             const std::string& baseUrl, int32_t space)
    : THttpThread(host, std::move(http), baseUrl + Requests::GetChannelList(space)),
      FHost(host),
      FSpace(space) {}

void TGetChannelListThread::Execute() {
  try {
    FResponse = Get(FURL);
    // "<br>" breaks a line inside a row; it never starts a new row.
    FRows = SplitListText(ReplaceLineBreakTags(FResponse));
  } catch (...) {
    // No rows: the list is emptied.
  }
  SynchronizeCompleted();
}

void TGetChannelListThread::Apply() { FHost.ChannelListArrived(FSpace, std::move(FRows)); }

TGetSettingInfoThread::TGetSettingInfoThread(IListingHost& host,
                                             std::unique_ptr<THttpClient> http,
                                             std::string baseUrl)
    : THttpThread(host, std::move(http), std::move(baseUrl)), FHost(host) {}

void TGetSettingInfoThread::Execute() {
  try {
    FRows = SplitListText(Get(FURL + Requests::GetQualityList()));
  } catch (...) {
    // No qualities: the box stays empty.
  }
  SynchronizeCompleted();
}

void TGetSettingInfoThread::Apply() { FHost.QualityListArrived(std::move(FRows)); }
