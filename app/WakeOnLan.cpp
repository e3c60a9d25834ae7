#include "app/WakeOnLan.h"

#include <memory>

#include "common/IntFromText.h"
#include "wol/WolSender.h"
#include "workers/WolThread.h"

TResult<void> SendWakeOnLan(std::string macText, bool broadcast, std::string host, int32_t port) {
  TResult<std::unique_ptr<TWolSender>> sender = TWolSender::Open();
  if (!sender) return Fail(sender.Error());
  // The worker is none of the window's requests: page changes neither wait
  // for it nor end it.
  StartThread<TWolThread>(std::move(sender.Value()), std::move(macText), broadcast, std::move(host),
                          port);
  return {};
}

int32_t WakeOnLanPort(const std::string& typed, int32_t serverPort) {
  const int32_t port = IntFromText(typed, -1);
  return port <= 0 || port > 65535 ? serverPort : port;
}
