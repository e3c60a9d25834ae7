#include "workers/StreamingStopThread.h"

#include "protocol/Requests.h"

TStreamingStopThread::TStreamingStopThread(IStopHost& host, std::unique_ptr<THttpClient> http,
                                           const std::string& baseUrl)
    : THttpThread(host, std::move(http), baseUrl + Requests::Stop()), FHost(host) {}

void TStreamingStopThread::Apply() {
  // The connection goes first; the reply itself is of no interest.
  FHTTP.reset();
  FHost.StreamingStopped();
}

void TStreamingStopThread::AfterEndRequest() {
  FHost.CloseWindow();
}
