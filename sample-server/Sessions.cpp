// What the server keeps of each client address, and when it forgets it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"
#include "sample-server/SampleServer.h"

// A time-out of 40 s gives a sweep each 10 s; 20 ms would give 5 ms and is raised to 10 ms, while
// 10 minutes would give 150 s and is cut to 60 s.
std::chrono::milliseconds TSampleServer::SweepInterval(std::chrono::milliseconds timeout) {
  // A quarter of the time-out: an address goes at most that much late.
  return std::clamp<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(10),
                                               std::chrono::seconds(60));
}

// Takes no lock, though the other methods go through sessions_ under mutex_: the caller must hold
// it, and for as long as it uses the reference, since a sweep may erase the entry.
TSampleServer::TSession& TSampleServer::SessionOf(const std::string& client) {
  auto found = sessions_.find(client);
  if (found == sessions_.end()) {
    // Room is made before the new entry goes in, so the newcomer cannot be the one chosen to go.
    if (sessions_.size() >= settings_.limits.addresses) ForgetLeastRecent();
    found = sessions_.emplace(client, TSession{}).first;
  }
  found->second.lastRequest = std::chrono::steady_clock::now();
  return found->second;
}

std::chrono::steady_clock::time_point TSampleServer::LastSeen(const TSession& session) {
  // A stream being sent reports the present time, so a long playback without further requests does
  // not count as idle.
  return session.stream ? std::max(session.lastRequest, session.stream->LastUsed())
                        : session.lastRequest;
}

void TSampleServer::ForgetLeastRecent() {
  auto oldest = sessions_.end();
  std::chrono::steady_clock::time_point oldestSeen;
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const auto seen = LastSeen(it->second);
    // The first entry is taken unseen because oldestSeen holds no real time yet; on a tie the
    // earlier entry stays chosen.
    if (oldest == sessions_.end() || seen < oldestSeen) {
      oldest = it;
      oldestSeen = seen;
    }
  }
  if (oldest == sessions_.end()) return;
  // The stream is only queued here, for EndForgotten to end once mutex_ is free.
  forgotten_.emplace_back(oldest->first, std::move(oldest->second.stream));
  sessions_.erase(oldest);
}

void TSampleServer::EndForgotten() {
  std::vector<std::pair<std::string, std::shared_ptr<TStream>>> forgotten;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the shared list in one step, so each entry is ended and logged once.
    forgotten.swap(forgotten_);
  }
  for (const auto& [address, stream] : forgotten) {
    if (stream) stream->End();
    LogLine(LogSafe(address) + " forgotten: " + std::to_string(settings_.limits.addresses) +
            " addresses are kept, and it was seen least recently");
  }
}

void TSampleServer::ForgetIdleSessions() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> forgotten;
  std::vector<std::shared_ptr<TStream>> streams;  // ended after the lock
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      TSession& session = it->second;
      if (now - LastSeen(session) < settings_.limits.sessionTimeout) {
        ++it;
        continue;
      }
      // The stream and the address are taken out before the erase, which destroys the entry they
      // belong to.
      if (session.stream) streams.push_back(std::move(session.stream));
      forgotten.push_back(it->first);
      it = sessions_.erase(it);
    }
  }
  for (const auto& stream : streams) stream->End();
  char idle[32];
  std::snprintf(idle, sizeof idle, "%g", settings_.limits.sessionTimeout.count() / 1000.0);
  for (const std::string& address : forgotten) {
    LogLine(LogSafe(address) + " forgotten after " + idle + " s without a request");
  }
}
