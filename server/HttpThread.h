#pragma once

#include <memory>
#include <string>

#include "server/HttpClient.h"
#include "server/Thread.h"

// The base of every request worker: one GET of `FURL` on the worker's own
// thread, then `Completed` on the UI thread, always. A worker that was
// terminated meanwhile still finishes its request, but its `Completed` only
// releases the client and touches nothing of the window.
class THttpThread : public TThread {
 public:
  ~THttpThread() override = default;

 protected:
  // Takes over `http`; `url` is the full request URL, or the base URL for
  // workers that build their own requests.
  THttpThread(std::unique_ptr<THttpClient> http, std::string url)
      : FURL(std::move(url)), FHTTP(std::move(http)) {}

  void Execute() override;
  virtual void Completed() = 0;

  // Ends the busy state; called only by a current (not terminated) worker.
  void EndRequest();
  void ReleaseHTTP() { FHTTP.reset(); }

  std::string FURL;
  std::unique_ptr<THttpClient> FHTTP;
  std::string FResponse;
};
