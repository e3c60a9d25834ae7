#include "workers/ListingThreads.h"

#include <string>
#include <string_view>
#include <utility>

#include "protocol/ListText.h"
#include "protocol/Requests.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "workers/ListingHost.h"

// Each listing splits (and the two lists also measure, the quality list
// decodes) its reply on the worker's side, so the UI thread only takes the
// finished rows.

namespace {

// The first `maxRows` rows of `body`; one warning in the log when it held more.
TListText FirstRows(std::string_view body, size_t maxRows, const char* list) {
  TFirstRows first = SplitFirstRows(body, maxRows);
  if (first.more) {
    qCWarning(lcTavelin).nospace() << list << " has more than " << maxRows
                                   << " rows; only the first " << maxRows << " are shown";
  }
  return std::move(first.rows);
}

// Splits and measures a reply; a worker terminated meanwhile stops measuring,
// as its rows will never be shown. The reply's body is let go before the rows
// are measured, so the memory measuring gives back to the system at its end
// includes the body's.
TMeasuredRows Rows(TThread& worker, std::string body, const TRowMetricsSource& metrics,
                   const char* list) {
  TListText rows = FirstRows(body, kMaxListRows, list);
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
  FRows = Rows(*this, Get(FURL), FMetrics, "the file list");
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
  FRows = Rows(*this, ReplaceLineBreakTags(Get(FURL)), FMetrics, "a channel list");
}

void TGetChannelListThread::Apply() {
  FHost.ChannelListArrived(FSpace, std::move(FRows));
}

TGetSettingInfoThread::TGetSettingInfoThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                                             std::string baseUrl)
    : THttpThread(host, std::move(http), std::move(baseUrl)), FHost(host) {}

// A failure leaves no qualities: the box stays empty.
void TGetSettingInfoThread::Fetch() {
  const TListText rows =
      FirstRows(Get(FURL + Requests::GetQualityList()), kMaxQualityRows, "the quality list");
  FQualities.reserve(qsizetype(rows.Count()));
  for (size_t i = 0; i < rows.Count(); ++i) FQualities << FromCp932(rows[i]);
}

void TGetSettingInfoThread::Apply() {
  FHost.QualityListArrived(std::move(FQualities));
}
