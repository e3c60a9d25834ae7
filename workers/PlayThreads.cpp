/*
 * Starts a stream on the server, waits until the server names its URL and hands a playable URL to
 * the host. Each Fetch sends its start request on the worker thread, then PollStreamURL repeats
 * its query until the answer is not empty. Apply runs afterwards on the UI thread, where an empty
 * FPlayerURL means that nothing is played.
 */
#include "workers/PlayThreads.h"

#include <chrono>
#include <optional>
#include <thread>

#include "player/PlayerCommand.h"
#include "protocol/Requests.h"
#include "support/Log.h"
#include "workers/PlaybackHost.h"

// Matches on the length alone, and the first entry wins: with only {3600, 120} in the table, 3600
// gives 120 and 3601 gives 0.
int32_t ResumeOffset(const TResumeTable& table, int32_t length) {
  for (const auto& [known, from] : table) {
    if (known == length) return from;
  }
  return 0;
}

namespace {
// Twenty waits of 50 ms put about a second before each poll, yet a termination during the wait is
// noticed after one short sleep.
constexpr int kWaitsPerPoll = 20;
constexpr auto kWait = std::chrono::milliseconds(50);
}  // namespace

TStreamStartThread::TStreamStartThread(IStreamHost& host, std::unique_ptr<THttpClient> http,
                                       std::string baseUrl, std::string user, std::string password)
    : THttpThread(host, std::move(http), std::move(baseUrl)),
      FHost(host),
      FUser(std::move(user)),
      FPassword(std::move(password)) {}

// An empty reply to the start request counts as no stream, so no polling begins. The loop has no
// limit of its own: a non-empty answer, a termination or a throwing Get ends it.
void TStreamStartThread::PollStreamURL() {
  if (Terminated() || FResponse.empty()) return;
  while (true) {
    for (int i = 0; i < kWaitsPerPoll; ++i) {
      if (Terminated()) return;
      std::this_thread::sleep_for(kWait);
    }
    const std::string streamUrl = Get(FURL + Requests::GetStreamURL());
    if (streamUrl.empty()) continue;
    // Only an http or https URL reaches the player; anything else (an
    // option-like text included) counts as no stream.
    if (std::optional<std::string> url = BuildPlayerUrl(streamUrl, FUser, FPassword)) {
      FPlayerURL = std::move(*url);
    } else {
      qCWarning(lcTavelin)
          << "the server's stream URL is not an http or https URL; nothing is played";
    }
    return;
  }
}

TPlayTVThread::TPlayTVThread(IStreamHost& host, std::unique_ptr<THttpClient> http,
                             std::string baseUrl, std::string query, std::string user,
                             std::string password)
    : TStreamStartThread(host, std::move(http), std::move(baseUrl), std::move(user),
                         std::move(password)),
      FQuery(std::move(query)) {}

// A failed request leaves no stream.
void TPlayTVThread::Fetch() {
  FResponse = Get(FURL + FQuery);
  PollStreamURL();
}

void TPlayTVThread::Apply() {
  if (FPlayerURL.empty()) return;
  FHost.ResetTrackBar(0, 0);
  FHost.StartPlayer(FPlayerURL);
}

// An offset of 0 marks a newly picked file, whose resume point Fetch looks up; any other offset is
// used as given. FPicked is settled here because Fetch may overwrite FStartOffset, and Apply still
// needs to know.
TPlayFileThread::TPlayFileThread(IStreamHost& host, std::unique_ptr<THttpClient> http,
                                 std::string baseUrl, int32_t fileIndex, int32_t qualityIndex,
                                 int32_t startOffset, std::string user, std::string password,
                                 TResumeTable resume)
    : TStreamStartThread(host, std::move(http), std::move(baseUrl), std::move(user),
                         std::move(password)),
      FFileIndex(fileIndex),
      FQualityIndex(qualityIndex),
      FStartOffset(startOffset),
      FPicked(startOffset == 0),
      FResume(std::move(resume)) {}

// A failed request leaves no stream.
void TPlayFileThread::Fetch() {
  if (FPicked) {
    // A failed length request throws, and the file start is not sent.
    FFileLength = ReadIntegerReply(Get(FURL + Requests::GetFileLength(FFileIndex)));
    FStartOffset = ResumeOffset(FResume, FFileLength);
    if (FStartOffset > 0) {
      // The host is told on the UI thread before the file start is sent. Terminated is asked again
      // there, as the worker may be terminated while this call waits its turn.
      Synchronize([this] {
        if (!Terminated()) FHost.Resuming(FStartOffset);
      });
    }
  }
  // For a picked file the offset is by now the resume point, or 0 when the table has none for its
  // length.
  FResponse = Get(FURL + Requests::PlayFile(FFileIndex, FQualityIndex, FStartOffset));
  PollStreamURL();
}

void TPlayFileThread::Apply() {
  if (FPlayerURL.empty()) return;
  // A restart from an offset keeps the bar where it is.
  if (FPicked) FHost.ResetTrackBar(FFileLength, FStartOffset);
  FHost.StartPlayer(FPlayerURL);
}
