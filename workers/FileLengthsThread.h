#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/HttpClient.h"
#include "support/Thread.h"

// A recording's running time as the server gave it.
struct TFileLength {
  int32_t file = 0;      // the row's index in the server's File list
  int32_t seconds = -1;  // below 0: not known (the request failed, or no number came)
};

// Where the lengths worker hands its lengths, on the UI thread, only while
// the worker has not been terminated.
class IFileLengthsHost {
 public:
  // A batch of lengths, in the order asked; `last`: the worker has ended
  // (all asked, or the server could not be reached).
  virtual void LengthsArrived(std::vector<TFileLength> lengths, bool last) = 0;

 protected:
  ~IFileLengthsHost() = default;
};

// Asks the server for the running time of each recording of the File list
// shown (GetFileLength), one request after another on a connection of its
// own, beside whatever the window's current request worker does. It takes
// no part in the busy state: it is a helper the window never waits for.
// The lengths go to the UI thread in batches (every kBatchRows rows, or
// once kBatchEvery has passed since the last). Terminated, it sends no
// further request, gives up the one under way within a second, and hands
// over nothing more.
class TFileLengthsThread : public TThread {
 public:
  static constexpr std::size_t kBatchRows = 50;
  static constexpr std::chrono::milliseconds kBatchEvery{100};

  // `files`: the rows to ask for, in this order. `host` must outlive every
  // worker that is not terminated.
  TFileLengthsThread(IFileLengthsHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl,
                     std::vector<int32_t> files);

 protected:
  void Execute() override;

 private:
  // The length of `file`; throws on a failed request.
  int32_t Ask(int32_t file);
  // Hands `batch` over and empties it; false when nobody takes it any more.
  bool HandOver(std::vector<TFileLength>& batch, bool last);

  IFileLengthsHost& FHost;
  std::unique_ptr<THttpClient> FHTTP;
  std::string FBaseURL;
  std::vector<int32_t> FFiles;
};
