#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/NameLookup.h"
#include "common/Result.h"

// A UDP client for one Wake-on-LAN packet. Its socket is an IPv4 datagram
// socket bound to no chosen address, allowed to send to broadcast addresses
// whatever the destination turns out to be. Not copyable; the socket closes
// with the client.
class TWolSender {
 public:
  // Opens the socket and switches on its broadcast permission; when either
  // fails (no descriptor left, say), the result tells why.
  static TResult<std::unique_ptr<TWolSender>> Open() noexcept;
  ~TWolSender();
  TWolSender(const TWolSender&) = delete;
  TWolSender& operator=(const TWolSender&) = delete;

  // Parses `macText`, builds the magic packet and sends it as one datagram
  // to 255.255.255.255 when `broadcast` is set, otherwise to `host` (a dotted
  // IPv4 address or a name looked up to IPv4), at `port`. Never throws: a MAC
  // text that does not parse, a host that cannot be resolved, a port outside
  // 1..65535 and a failed send leave the packet unsent and are told in the
  // result. `limits` bound the wait for the name's lookup (LookUpIPv4); a
  // lookup given up or not done in time leaves the packet unsent too.
  TResult<void> Send(std::string_view macText, bool broadcast, std::string_view host, int32_t port,
                     const TLookupLimits& limits = {}) noexcept;

 private:
  struct Impl;
  explicit TWolSender(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
