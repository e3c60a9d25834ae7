/*
 * Asks for file lengths one by one on a worker thread and passes them to the host on the UI thread
 * in batches. Execute runs the loop: Ask fetches one length, HandOver delivers what has gathered
 * and says whether to go on. A failed request leaves its row at -1 and the loop continues, unless
 * the server is unreachable or the worker terminated.
 */
#include "workers/FileLengthsThread.h"

#include "common/IntFromText.h"
#include "protocol/HttpError.h"
#include "protocol/Requests.h"
#include "support/Log.h"

TFileLengthsThread::TFileLengthsThread(IFileLengthsHost& host, std::unique_ptr<THttpClient> http,
                                       std::string baseUrl, std::vector<int32_t> files)
    : FHost(host), FHTTP(std::move(http)), FBaseURL(std::move(baseUrl)), FFiles(std::move(files)) {
  // Nobody waits for a terminated worker's lengths: its request ends at once.
  FHTTP->SetGiveUpCheck([this] { return Terminated(); });
}

int32_t TFileLengthsThread::Ask(int32_t file) {
  // A reply that is no number takes the fallback, and a negative number is folded into the same
  // -1.
  const int32_t seconds = IntFromText(FHTTP->Get(FBaseURL + Requests::GetFileLength(file)), -1);
  return seconds < 0 ? -1 : seconds;
}

bool TFileLengthsThread::HandOver(std::vector<TFileLength>& batch, bool last) {
  if (Terminated()) return false;
  // Terminated on the UI thread, and looked at there: once terminated, the
  // host is never touched.
  const TSynchronized done = Synchronize([&] {
    if (!Terminated()) FHost.LengthsArrived(std::move(batch), last);
  });
  // A moved-from vector has no promised content, so it is cleared before it is filled again.
  batch.clear();
  return done == TSynchronized::Ran && !Terminated();
}

void TFileLengthsThread::Execute() {
  using Clock = std::chrono::steady_clock;
  std::vector<TFileLength> batch;
  Clock::time_point handedOver = Clock::now();
  std::size_t failed = 0;
  try {
    for (const int32_t file : FFiles) {
      if (Terminated()) break;
      TFileLength length{file, -1};
      try {
        length.seconds = Ask(file);
      } catch (const THttpError& e) {
        // A request given up because of the termination also lands here; it is neither logged nor
        // counted.
        if (Terminated()) break;
        if (failed++ == 0) {
          qCWarning(lcTavelin).noquote() << "length request failed:" << file << "-" << e.what();
        }
        // Without the server, none of the rest would come either.
        if (e.Unreachable()) break;
      }
      batch.push_back(length);
      // The time is looked at only after a reply: with replies 30 ms apart, the fourth sends the
      // batch, at 120 ms.
      if (batch.size() >= kBatchRows || Clock::now() - handedOver >= kBatchEvery) {
        if (!HandOver(batch, false)) break;
        handedOver = Clock::now();
      }
    }
    // Sent even with an empty batch, since `last` tells the host that the worker has ended.
    HandOver(batch, true);
  } catch (...) {
    qCWarning(lcTavelin).noquote() << "lengths worker failed:" << CurrentExceptionText();
  }
  if (failed > 1) qCWarning(lcTavelin) << failed << "length requests failed in all";
  FHTTP.reset();
}
