#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Result.h"

// One line mpv writes on its JSON IPC, read strictly: the whole line must be
// one JSON object (RFC 8259, nested at most kMpvJsonDepth deep, with nothing
// after it but blanks and the line's end), or it is refused. Only the
// top-level members the client needs are kept; a member named twice is
// refused, since then the line says two things.
inline constexpr int kMpvJsonDepth = 32;

struct TMpvLine {
  // The "error" member's text when it is a string: the line is a reply to a
  // command ("success", or why it failed). Events have no "error".
  std::optional<std::string> error;
  // The "data" member when it is a number.
  std::optional<double> data;
  bool hasData = false;  // a "data" member of any kind is there
};

[[nodiscard]] TResult<TMpvLine> ParseMpvLine(std::string_view line);

// The whole seconds a "get_property" reply for "time-pos" tells: the line
// must be a reply with "error" "success" and a "data" number from 0 up to
// what 32 bits hold, which is cut to whole seconds. Other replies fail with
// their reason.
[[nodiscard]] TResult<int32_t> PlayedSecondsOfReply(const TMpvLine& reply);
