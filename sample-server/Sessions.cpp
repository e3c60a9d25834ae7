// What the server keeps of each client address, and when it forgets it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sample-server/HttpMessage.h"
#include "sample-server/Log.h"
#include "sample-server/SampleServer.h"

std::chrono::milliseconds TSampleServer::SweepInterval(std::chrono::milliseconds timeout) {
  // A quarter of the time-out: an address goes at most that much late.
  return std::clamp<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(10),
                                               std::chrono::seconds(60));
}

TSampleServer::TSession& TSampleServer::SessionOf(const std::string& client) {
  TSession& session = sessions_[client];
  session.lastRequest = std::chrono::steady_clock::now();
  return session;
}

void TSampleServer::ForgetIdleSessions() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> forgotten;
  std::vector<std::shared_ptr<TStream>> streams;  // ended after the lock
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      TSession& session = it->second;
      const auto lastUsed = std::max(
          session.lastRequest, session.stream ? session.stream->LastUsed() : session.lastRequest);
      if (now - lastUsed < settings_.limits.sessionTimeout) {
        ++it;
        continue;
      }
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
