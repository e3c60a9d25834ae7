#pragma once

#include <chrono>
#include <cstddef>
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

// The most the player's reply to AskPlayedSeconds may hold before its number.
inline constexpr std::size_t kPlayedSecondsReplyLimit = 4096;

// Asks the player's remote-control interface on 127.0.0.1 at `port` how many
// seconds of the current stream it has played: sends "get_time" and reads
// the reply up to the first line that is a whole non-negative number. Lines
// before it (a greeting) and the prompt "> " before a line are passed over.
// Connecting, sending and reading share the one `limit`. Fails with its
// reason on a connection or transfer error, a reply that closes (or passes
// kPlayedSecondsReplyLimit bytes) without a number, or when `limit` passes.
TResult<int32_t> AskPlayedSeconds(int32_t port,
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(300));
