#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How long a caller waits for a name lookup.
struct TLookupLimits {
  // The lookup fails as timed out once this has passed; none: it waits as
  // long as the system's lookup takes.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Asked every 100 ms while the lookup runs; true ends the wait there. None: never.
  std::function<bool()> giveUp;
};

// What a lookup gave.
struct TLookupResult {
  enum class TEnd { Found, NotFound, TimedOut, GivenUp };
  TEnd end = TEnd::NotFound;
  std::vector<uint32_t> addresses;  // Found: IPv4 addresses, host byte order, the system's order
  std::string error;                // otherwise: why not, for the log
  [[nodiscard]] bool Found() const { return end == TEnd::Found; }
};

// The IPv4 addresses of `host`, through the system's lookup (its hosts file,
// its name servers). A dotted address is taken as it is, without a lookup.
//
// The system's lookup cannot be called off, so with a deadline or a give-up
// check it runs on a thread of its own, which the caller stops waiting for
// at the deadline or when told to give up; the lookup then finishes on its
// own, into state it shares with nobody else, and its thread ends. A lookup
// of a name already under way for another caller is joined rather than made
// again, and at most kMaxLookupThreads such threads run at once (a caller
// beyond that waits for one to end, within its own limits): callers that
// give up again and again on a name server that never answers leave at most
// that many threads behind. Without either limit the lookup runs on the
// caller's thread.
[[nodiscard]] TLookupResult LookUpIPv4(const std::string& host, const TLookupLimits& limits = {});

inline constexpr int kMaxLookupThreads = 4;
