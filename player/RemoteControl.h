#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Result.h"

// How long connecting and sending the line may take together before
// SendRemoteLine gives up: a player that listens but has hung (or whose
// queue of connections is full) answers no connection attempt at all.
inline constexpr std::chrono::milliseconds kRemoteLineTimeLimit{1000};

// Sends `line` (its bytes as they are) to the player's remote-control
// interface on 127.0.0.1 at `port` and closes the connection; no reply is
// read. Past kRemoteLineTimeLimit the connection is closed and the line
// counts as not sent. Any failure, a port outside 1 to 65535 included, is
// told with its reason.
TResult<void> SendRemoteLine(int32_t port, std::string_view line);
