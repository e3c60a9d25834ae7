#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/Thread.h"

class TWolSender;

// Sends one Wake-on-LAN packet from a thread of its own, since looking up
// the host's name may take as long as the name server makes it. It reports
// to nobody and holds nothing of the window, so the window may go while the
// lookup still waits: a packet that cannot be built or sent is logged and
// dropped. It is independent of the window's requests; nothing terminates it.
class TWolThread : public TThread {
 public:
  // Takes over `sender`, whose socket is already open; the other arguments
  // are those of TWolSender::Send.
  TWolThread(std::unique_ptr<TWolSender> sender, std::string macText, bool broadcast,
             std::string host, int32_t port);
  ~TWolThread() override;

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TWolSender> FSender;
  std::string FMACText;
  bool FBroadcast;
  std::string FHost;
  int32_t FPort;
};
