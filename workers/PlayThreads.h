#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workers/HttpThread.h"

class IStreamHost;

// Where each length of one recording resumes (seconds; a length not listed
// starts at 0), for the worker to look up once the server has told it the
// recording's length.
using TResumeTable = std::vector<std::pair<int32_t, int32_t>>;
[[nodiscard]] int32_t ResumeOffset(const TResumeTable& table, int32_t length);

// A worker that asks the server for a stream and then waits for the stream's
// URL, from which it makes the player's URL (the login put in; only an http
// or https URL is ever played). Polls go out about once a second: twenty waits of 50 ms, with the
// terminate flag read before each, so an abandoned worker stops soon after
// its request in progress returns.
class TStreamStartThread : public THttpThread {
 protected:
  // `user` and `password` go into the player's URL when either is set.
  TStreamStartThread(IStreamHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl,
                     std::string user, std::string password);

  // Polls the stream URL until it is not empty, a request fails (throws) or
  // the worker is terminated; then makes the player's URL from it.
  void PollStreamURL();

  IStreamHost& FHost;
  std::string FPlayerURL;  // empty: nothing to play

 private:
  std::string FUser;
  std::string FPassword;
};

// Starts a live channel.
class TPlayTVThread : public TStreamStartThread {
 public:
  // `query` is the channel start request, relative to the base URL.
  TPlayTVThread(IStreamHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl,
                std::string query, std::string user = {}, std::string password = {});

 protected:
  void Fetch() override;
  void Apply() override;

 private:
  std::string FQuery;
};

// Starts a recorded file, from its beginning or from an offset in seconds.
// From the beginning (the user's pick), the file's length is asked first; it
// becomes the position bar's range, and a kept position of a recording of
// that length (`resume`) makes the start.
class TPlayFileThread : public TStreamStartThread {
 public:
  TPlayFileThread(IStreamHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl,
                  int32_t fileIndex, int32_t qualityIndex, int32_t startOffset,
                  std::string user = {}, std::string password = {}, TResumeTable resume = {});

 protected:
  void Fetch() override;
  void Apply() override;

 private:
  int32_t FFileIndex;
  int32_t FQualityIndex;
  int32_t FStartOffset;
  bool FPicked;  // from the beginning: the length is asked, a kept position looked up
  TResumeTable FResume;
  int32_t FFileLength = 0;
};
