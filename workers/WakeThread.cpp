/*
 * Runs one loop on a steady clock that picks a single action per pass: send a due packet, give up
 * at the deadline, try a connection, or sleep until the next of these. Packets and tries share the
 * thread, so a slow name lookup or connection delays whatever follows it. The terminate flag is
 * read between actions and handed into the lookup and the connection as a callback.
 */
#include "workers/WakeThread.h"

#include <algorithm>
#include <thread>

#include "common/NameLookup.h"
#include "protocol/HttpConnection.h"
#include "protocol/HttpError.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "wol/WolSender.h"

namespace {
constexpr auto kPacketsApart = std::chrono::seconds(1);
constexpr auto kSleepSlice = std::chrono::milliseconds(50);
}  // namespace

TWakeThread::TWakeThread(IWakeHost& host, std::unique_ptr<TWolSender> sender, TWakeTarget target,
                         TWakeTimes times)
    : FHost(host), FSender(std::move(sender)), FTarget(std::move(target)), FTimes(times) {}

// Defined here because deleting FSender needs the complete TWolSender, which the header only
// declares.
TWakeThread::~TWakeThread() = default;

void TWakeThread::Execute() {
  const TClock::time_point start = TClock::now();
  const TClock::time_point deadline = start + FTimes.limit;
  TClock::time_point nextPacket = start;
  // Without a sender all packets count as sent, so the interval alone sets the first try; five
  // packets and a 2 s interval put it at 4 s.
  int sent = FSender ? 0 : FTarget.packets;
  // The first try once the last packet has gone.
  TClock::time_point nextTry =
      start +
      std::max<TClock::duration>(FTimes.interval, (FTarget.packets - sent - 1) * kPacketsApart);
  while (!Terminated()) {
    const TClock::time_point now = TClock::now();
    if (sent < FTarget.packets && now >= nextPacket) {
      SendPacket();
      ++sent;
      nextPacket += kPacketsApart;
    } else if (now >= deadline) {
      Report(false);
      return;
    } else if (now >= nextTry) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // Cut to the time left: 1 s before the deadline, a 3000 ms timeout becomes 1000. The floor
      // of 1 ms covers a remainder that truncates to 0.
      if (Answers(std::max(std::chrono::milliseconds(1), std::min(FTimes.connect, left)))) {
        Report(true);
        return;
      }
      nextTry = now + FTimes.interval;
    } else {
      TClock::time_point until = std::min(nextTry, deadline);
      // Counted only while packets remain; a stale nextPacket would end each sleep at once and
      // spin the loop.
      if (sent < FTarget.packets) until = std::min(until, nextPacket);
      if (!SleepUntil(until)) return;
    }
  }
}

bool TWakeThread::Answers(std::chrono::milliseconds timeout) {
  THttpConnection connection;
  connection.SetConnectTimeout(timeout);
  connection.SetGiveUpCheck([this] { return Terminated(); });
  try {
    connection.Open(FTarget.serverHost, FTarget.serverPort);
    return true;
  } catch (const THttpError&) {
    return false;
  }
}

void TWakeThread::SendPacket() {
  // The host's lookup has a try's time, and ends when the wait is called off.
  const TLookupLimits limits{TClock::now() + FTimes.connect, [this] { return Terminated(); }};
  const TResult<void> result =
      FSender->Send(FTarget.macText, FTarget.broadcast, FTarget.wolHost, FTarget.wolPort, limits);
  if (!result.Ok()) {
    qCWarning(lcTavelin) << "Wake-on-LAN packet not sent:" << FromCp932(result.Error());
  }
}

bool TWakeThread::SleepUntil(TClock::time_point until) const {
  while (TClock::now() < until) {
    if (Terminated()) return false;
    std::this_thread::sleep_for(std::min<TClock::duration>(kSleepSlice, until - TClock::now()));
  }
  return !Terminated();
}

void TWakeThread::Report(bool answered) {
  // A window that has gone, or a wait that was called off, hears nothing.
  (void)Synchronize([this, answered] {
    // Read again on the UI thread, as the flag may be set while this step is queued.
    if (!Terminated()) FHost.WakeEnded(answered);
  });
}
