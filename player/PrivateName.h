#pragma once

#include <string>
#include <string_view>

// The names of the files this program makes for its player in the private
// folder: "TavelinClient-<pid>-<random>" and a suffix, with the id of the
// process that made it (so a sweep can tell the files of a client that has
// ended from those of one still running) and 16 random hex digits.

// The suffixes of the private playlists and of mpv's IPC sockets.
inline constexpr std::string_view kPlaylistSuffix = ".m3u";
inline constexpr std::string_view kSocketSuffix = ".sock";

// A new name with `suffix`.
[[nodiscard]] std::string NewPrivateName(std::string_view suffix);

// Whether `name` is such a name with `suffix`; its process id through `pid`.
[[nodiscard]] bool IsPrivateName(std::string_view name, std::string_view suffix,
                                 long* pid = nullptr);
