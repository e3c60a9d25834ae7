#include "workers/HttpThread.h"

#include <atomic>
#include <cstdint>

#include "support/Log.h"
#include "workers/RequestHost.h"

namespace {
std::atomic<int64_t> giveUpAfterMs{THttpThread::kGiveUpAfter.count()};
}  // namespace

void HttpThreadTesting::SetGiveUpAfter(std::chrono::milliseconds after) {
  giveUpAfterMs = after.count();
}

bool THttpThread::ShouldGiveUp() const {
  return Terminated() && TerminatedFor() >= std::chrono::milliseconds(giveUpAfterMs.load());
}

THttpThread::THttpThread(IRequestHost& host, std::unique_ptr<THttpClient> http, std::string url)
    : FURL(std::move(url)), FHTTP(std::move(http)), host_(host) {
  // Asked by the client on this worker's thread only, while the worker exists.
  FHTTP->SetGiveUpCheck([this] { return ShouldGiveUp(); });
}

std::string THttpThread::Get(const std::string& url) {
  try {
    return FHTTP->Get(url);
  } catch (...) {
    qCInfo(lcTavelin).noquote() << "request failed:" << QString::fromStdString(url) << "-"
                                << CurrentExceptionText();
    failureLogged_ = true;
    throw;
  }
}

void THttpThread::Execute() {
  try {
    Fetch();
  } catch (...) {
    // A failed request simply has an empty result. A failure of the
    // worker's own (measuring the rows, say) is logged here.
    if (!failureLogged_) {
      qCWarning(lcTavelin).noquote() << "request worker failed:" << QString::fromStdString(FURL)
                                     << "-" << CurrentExceptionText();
    }
  }
  SynchronizeCompleted();
}

void THttpThread::Fetch() {
  FResponse = Get(FURL);
}

void THttpThread::SynchronizeCompleted() {
  if (Synchronize([this] { Completed(); }) == TSynchronized::UiGone) {
    // The UI has gone: nothing of the window is touched.
    FHTTP.reset();
  }
}

void THttpThread::Completed() {
  // The client is released in every case, after the result is applied.
  struct Release {
    std::unique_ptr<THttpClient>& http;
    ~Release() { http.reset(); }
  } release{FHTTP};
  if (Terminated()) return;
  Apply();
  host_.EndRequest();
  AfterEndRequest();
}
