#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Result.h"

// Sends `line` (its bytes as they are) to the player's remote-control
// interface on 127.0.0.1 at `port` and closes the connection; no reply is
// read. Connecting has no time-out of its own. Any failure, a port outside
// 1 to 65535 included, is told with its reason.
TResult<void> SendRemoteLine(int32_t port, std::string_view line);
