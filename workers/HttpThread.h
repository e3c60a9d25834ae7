#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "protocol/HttpClient.h"
#include "support/Thread.h"

class IRequestHost;

// The base of every request worker: its requests on the worker's own thread,
// then `Completed` on the UI thread, always. Only a worker that has not been
// terminated is current, and only the current worker applies its result and
// ends the busy state; a terminated one merely releases its client. That rule
// lives here, in `Completed`, once for every kind of request.
//
// A worker whose request could not reach the server tells its host so
// (ServerUnreachable) before anything else; a host that then waits for the
// server takes the request over, and the result is not applied.
//
// The current worker waits for its server as long as it takes. A terminated
// one has nobody waiting for its result: once it has been terminated for
// kGiveUpAfter, its request gives up at the next slice of its wait (closing
// its connection), fails like any failed request, and the worker ends.
class THttpThread : public TThread {
 public:
  // With the client's one-second slices of waiting, a terminated worker's
  // request ends at most 30 s after the termination.
  static constexpr std::chrono::milliseconds kGiveUpAfter{29000};

 protected:
  // Takes over `http`; `url` is the full request URL, or the base URL for
  // workers that build their own requests. `host` must outlive every worker
  // that is not terminated (the window terminates its current worker before
  // it goes).
  THttpThread(IRequestHost& host, std::unique_ptr<THttpClient> http, std::string url);
  ~THttpThread() override = default;

  // Runs `Fetch`, then `Completed` on the UI thread, whatever happened
  // before. A failure in `Fetch`, of a request or of the worker's own work,
  // leaves the result as far as it got and is logged here, once, as a
  // warning naming the last request sent.
  void Execute() final;

  // The worker's requests, on its own thread. By default one GET of `FURL`
  // into `FResponse`.
  virtual void Fetch();

  // What the worker's result does to the window; runs on the UI thread, only
  // for the current worker, just before the busy state ends.
  virtual void Apply() = 0;
  // Runs after the busy state has ended (the stop request closes the window here).
  virtual void AfterEndRequest() {}

  // Sends one GET through the worker's client and returns the body; throws on
  // failure (Execute logs it).
  std::string Get(const std::string& url);

  std::string FURL;
  std::unique_ptr<THttpClient> FHTTP;
  std::string FResponse;

 private:
  void SynchronizeCompleted();
  void Completed();
  [[nodiscard]] bool ShouldGiveUp() const;
  IRequestHost& FRequestHost;
  std::string FLastURL;       // the URL of the last request sent, for the log
  bool FUnreachable = false;  // Fetch failed because the server could not be reached
};

// For tests: how long a terminated worker's request goes on before it gives
// up (kGiveUpAfter unless set); applies to requests from then on.
namespace HttpThreadTesting {
void SetGiveUpAfter(std::chrono::milliseconds after);
}  // namespace HttpThreadTesting
