#include "common/NameLookup.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kGiveUpCheckEvery = std::chrono::milliseconds(100);

TLookupResult NotFound(std::string why) {
  TLookupResult result;
  result.error = std::move(why);
  return result;
}

TLookupResult FoundAddresses(std::vector<uint32_t> addresses) {
  TLookupResult result;
  result.end = TLookupResult::TEnd::Found;
  result.addresses = std::move(addresses);
  return result;
}

// The system's lookup itself, on the calling thread.
TLookupResult LookUpNow(const std::string& host) {
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    std::error_code error;
    // No "address configured" flag: inside a network with loopback only it
    // would hide every IPv4 address, loopback's included.
    const auto entries = resolver.resolve(asio::ip::tcp::v4(), host, "0",
                                          asio::ip::resolver_base::numeric_service, error);
    if (error) return NotFound("cannot resolve " + host + ": " + error.message());
    std::vector<uint32_t> addresses;
    for (const auto& entry : entries) {
      const asio::ip::address address = entry.endpoint().address();
      if (!address.is_v4()) continue;
      const uint32_t number = address.to_v4().to_uint();
      if (std::find(addresses.begin(), addresses.end(), number) == addresses.end()) {
        addresses.push_back(number);
      }
    }
    if (addresses.empty()) return NotFound(host + " has no IPv4 address");
    return FoundAddresses(std::move(addresses));
  } catch (const std::exception& e) {
    return NotFound("cannot resolve " + host + ": " + e.what());
  }
}

// One lookup on a thread of its own, shared by that thread and every caller
// waiting for it; whoever lets go of it last frees it.
struct TLookup {
  std::string host;
  bool done = false;  // under TLookups::mutex, as is the result
  TLookupResult result;
};

// The lookups under way. Never freed: a lookup's thread may still finish
// while the program ends.
struct TLookups {
  std::mutex mutex;
  std::condition_variable ended;  // a lookup has ended, and its thread with it
  std::map<std::string, std::shared_ptr<TLookup>> underWay;
  int threads = 0;
};

TLookups& Lookups() {
  static auto* lookups = new TLookups;
  return *lookups;
}

void RunLookup(const std::shared_ptr<TLookup>& lookup) {
  TLookupResult result = LookUpNow(lookup->host);
  TLookups& all = Lookups();
  {
    const std::lock_guard<std::mutex> lock(all.mutex);
    lookup->result = std::move(result);
    lookup->done = true;
    all.underWay.erase(lookup->host);
    --all.threads;
  }
  all.ended.notify_all();
}

}  // namespace

TLookupResult LookUpIPv4(const std::string& host, const TLookupLimits& limits) {
  // An empty name would give this machine's own address.
  if (host.empty()) return NotFound("no host name");
  if (host.find('\0') != std::string::npos) return NotFound("the host name holds a NUL byte");
  std::error_code notDotted;
  const asio::ip::address_v4 dotted = asio::ip::make_address_v4(host, notDotted);
  if (!notDotted) return FoundAddresses({dotted.to_uint()});
  if (!limits.deadline && !limits.giveUp) return LookUpNow(host);

  TLookups& all = Lookups();
  std::unique_lock<std::mutex> lock(all.mutex);
  std::shared_ptr<TLookup> lookup;
  for (;;) {
    if (lookup && lookup->done) return lookup->result;
    if (!lookup) {
      if (const auto found = all.underWay.find(host); found != all.underWay.end()) {
        lookup = found->second;
      } else if (all.threads < kMaxLookupThreads) {
        auto started = std::make_shared<TLookup>();
        started->host = host;
        try {
          std::thread([started] { RunLookup(started); }).detach();
        } catch (const std::system_error& e) {
          return NotFound("cannot resolve " + host + ": no thread for the lookup: " + e.what());
        }
        ++all.threads;
        all.underWay.emplace(host, started);
        lookup = std::move(started);
      }
    }
    if (limits.giveUp) {
      lock.unlock();
      const bool givingUp = limits.giveUp();
      lock.lock();
      if (givingUp) {
        TLookupResult result = NotFound("the lookup of " + host + " was given up");
        result.end = TLookupResult::TEnd::GivenUp;
        return result;
      }
    }
    if (lookup && lookup->done) return lookup->result;
    const TClock::time_point now = TClock::now();
    if (limits.deadline && now >= *limits.deadline) {
      TLookupResult result = NotFound("no answer to the lookup of " + host + " in time");
      result.end = TLookupResult::TEnd::TimedOut;
      return result;
    }
    TClock::time_point until = now + kGiveUpCheckEvery;
    if (limits.deadline) until = std::min(until, *limits.deadline);
    all.ended.wait_until(lock, until);
  }
}
