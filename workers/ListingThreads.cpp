#include "workers/ListingThreads.h"

#include <string>

#include "protocol/ListText.h"
#include "protocol/Requests.h"
#include "workers/ListingHost.h"

// Each listing splits (and the two lists also measure) its reply on the
// worker's side, so the UI thread only takes the finished rows.

namespace {

// Splits and measures a reply; a worker terminated meanwhile stops measuring,
// as its rows will never be shown. The reply's body is let go before the rows
// are measured, so the memory measuring gives back to the system at its end
// includes the body's.
TMeasuredRows Rows(TThread& worker, std::string body, const TRowMetricsSource& metrics) {
  TListText rows = SplitListText(body);
  std::string().swap(body);
  return MeasureReply(std::move(rows), metrics, [&worker] { return worker.Terminated(); });
}

}  // namespace

TGetFileListThread::TGetFileListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                       const std::string& baseUrl, int32_t dirIndex,
                                       TRowMetricsSource metrics)
    : THttpThread(host, std::move(http), baseUrl + Requests::GetFileList(dirIndex)),
      FHost(host),
      FMetrics(std::move(metrics)) {}

// A failure leaves no rows: the list is emptied.
void TGetFileListThread::Fetch() {
  FRows = Rows(*this, Get(FURL), FMetrics);
}

void TGetFileListThread::Apply() {
  FHost.FileListArrived(std::move(FRows));
}

TGetChannelListThread::TGetChannelListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                             const std::string& baseUrl, int32_t space,
                                             TRowMetricsSource metrics)
    : THttpThread(host, std::move(http), baseUrl + Requests::GetChannelList(space)),
      FHost(host),
      FSpace(space),
      FMetrics(std::move(metrics)) {}

// A failure leaves no rows: the list is emptied.
void TGetChannelListThread::Fetch() {
  // "<br>" breaks a line inside a row; it never starts a new row.
  FRows = Rows(*this, ReplaceLineBreakTags(Get(FURL)), FMetrics);
}

void TGetChannelListThread::Apply() {
  FHost.ChannelListArrived(FSpace, std::move(FRows));
}

TGetSettingInfoThread::TGetSettingInfoThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                             std::string baseUrl)
    : THttpThread(host, std::move(http), std::move(baseUrl)), FHost(host) {}

// A failure leaves no qualities: the box stays empty.
void TGetSettingInfoThread::Fetch() {
  FRows = SplitListText(Get(FURL + Requests::GetQualityList()));
}

void TGetSettingInfoThread::Apply() {
  FHost.QualityListArrived(std::move(FRows));
}
