#pragma once

#include <memory>
#include <string>

#include "workers/HttpThread.h"
#include "workers/RequestHost.h"

// What the stop request reports to the window as it closes.
class IStopHost : public IRequestHost {
 public:
  // The server has been asked to stop (whether it answered or not).
  virtual void StreamingStopped() = 0;
  // Closes the window the way the user's close button does.
  virtual void CloseWindow() = 0;

 protected:
  ~IStopHost() = default;
};

// Asks the server to stop streaming while the window closes. Success and
// failure alike end the stop: the window then closes.
class TStreamingStopThread : public THttpThread {
 public:
  TStreamingStopThread(IStopHost& host, std::unique_ptr<THttpClient> http,
                       const std::string& baseUrl);

 protected:
  void Apply() override;
  void AfterEndRequest() override;

 private:
  IStopHost& FHost;
};
