#pragma once

#include <filesystem>

#include "common/Result.h"

// The folder of this user's own for what no other user may read or put
// there first: the private playlists, mpv's IPC sockets, the doorbell of one
// window per settings file and its lock when the settings file's folder
// takes none.
//
// On Linux the user's runtime folder ($XDG_RUNTIME_DIR) when it is an
// absolute path to a folder of this user's that no one else can enter; else
// "TavelinClient" under the per-user cache ($XDG_CACHE_HOME, or ~/.cache),
// made with mode 0700 when `make` is set and missing, and refused unless it
// is a real folder (no link) of this user's that no one else can enter. On
// Windows the user's local temporary folder.
[[nodiscard]] TResult<std::filesystem::path> PrivateFolder(bool make = true);

#ifndef _WIN32
// Whether `path` is a Unix socket (not a link to one) of this user's.
[[nodiscard]] bool IsOwnSocket(const std::filesystem::path& path);
#endif
