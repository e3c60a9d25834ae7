#include "workers/HttpThread.h"

#include <atomic>
#include <cstdint>

#include "protocol/HttpError.h"
#include "support/Log.h"
#include "workers/RequestHost.h"

namespace {
std::atomic<int64_t> giveUpAfterMs{THttpThread::kGiveUpAfter.count()};

// Whether the exception being handled says the server could not be reached.
bool ThrownUnreachable() {
  try {
    throw;
  } catch (const THttpError& e) {
    return e.Unreachable();
  } catch (...) {
    return false;
  }
}
}  // namespace

void HttpThreadTesting::SetGiveUpAfter(std::chrono::milliseconds after) {
  giveUpAfterMs = after.count();
}

bool THttpThread::ShouldGiveUp() const {
  return Terminated() && TerminatedFor() >= std::chrono::milliseconds(giveUpAfterMs.load());
}

THttpThread::THttpThread(IRequestHost& host, std::unique_ptr<THttpClient> http, std::string url)
    : FURL(std::move(url)), FHTTP(std::move(http)), FRequestHost(host) {
  // Asked by the client on this worker's thread only, while the worker exists.
  FHTTP->SetGiveUpCheck([this] { return ShouldGiveUp(); });
}

std::string THttpThread::Get(const std::string& url) {
  FLastURL = url;
  return FHTTP->Get(url);
}

void THttpThread::Execute() {
  try {
    Fetch();
  } catch (...) {
    // A failed request simply has an empty result, which the user sees as
    // an empty list or no stream; so does a failure of the worker's own
    // (measuring the rows, say).
    FUnreachable = ThrownUnreachable();
    qCWarning(lcTavelin).noquote()
        << "request failed:" << QString::fromStdString(FLastURL.empty() ? FURL : FLastURL) << "-"
        << CurrentExceptionText();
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
  if (FUnreachable && FRequestHost.ServerUnreachable()) return;
  Apply();
  FRequestHost.EndRequest();
  AfterEndRequest();
}
