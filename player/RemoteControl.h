#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Sends `line` (its bytes as they are) to the player's remote-control
// interface on 127.0.0.1 at `port` and closes the connection; no reply is
// read. Connecting has no time-out of its own. Any failure, a port outside
// 1 to 65535 included, gives false with the reason in `error` when given.
[[nodiscard]] bool SendRemoteLine(int32_t port, std::string_view line,
                                  std::string* error = nullptr);
