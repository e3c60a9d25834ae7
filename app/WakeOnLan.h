#pragma once

#include <cstdint>
#include <string>

#include "common/Result.h"

// Sends the Wake-on-LAN packet for `macText` to the broadcast address or to
// `host`, at `port`. The socket is opened here, at once: failing to open it
// is the one error the caller is told of. The packet itself goes out quietly
// or not at all from a worker of its own, since looking up the host's name
// may take as long as its name server makes it; the worker holds nothing of
// the window, and the window may close meanwhile.
TResult<void> SendWakeOnLan(std::string macText, bool broadcast, std::string host, int32_t port);

// The Wake-on-LAN port the user typed, or `serverPort` when it is no port.
[[nodiscard]] int32_t WakeOnLanPort(const std::string& typed, int32_t serverPort);
