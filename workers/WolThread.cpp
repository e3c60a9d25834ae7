/*
 * Makes a single send attempt on its own thread and then ends; a failure reaches only the log.
 */
#include "workers/WolThread.h"

#include "support/Cp932.h"
#include "support/Log.h"
#include "wol/WolSender.h"

TWolThread::TWolThread(std::unique_ptr<TWolSender> sender, std::string macText, bool broadcast,
                       std::string host, int32_t port)
    : FSender(std::move(sender)),
      FMACText(std::move(macText)),
      FBroadcast(broadcast),
      FHost(std::move(host)),
      FPort(port) {}

// Stands here, where TWolSender is complete, so that the unique_ptr can delete it.
TWolThread::~TWolThread() = default;

void TWolThread::Execute() {
  const TResult<void> result = FSender->Send(FMACText, FBroadcast, FHost, FPort);
  if (!result.Ok()) {
    qCWarning(lcTavelin) << "Wake-on-LAN packet not sent:" << FromCp932(result.Error());
  }
}
