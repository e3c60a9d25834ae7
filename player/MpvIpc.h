#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

// mpv's JSON IPC, over which the client ends mpv and asks how far it played.
// mpv listens where "--input-ipc-server=" tells it: on Linux a Unix socket,
// on Windows a named pipe. Each line sent is one JSON command; each line
// read one JSON object, a reply or an event.

// Where one player's IPC listens; a new one for each player start, so a
// player still running from before is never asked in its place.
//
// On Linux a Unix socket's path, "TavelinClient-<pid>-<random>.sock", in the
// private folder of the private playlist (TPrivatePlaylist::Folder: for this
// user alone), which mpv makes as it starts; the object removes whatever has
// the path when it goes, since mpv leaves its socket behind, and
// TPrivatePlaylist::SweepLeftovers those of clients that crashed.
// On Windows a named pipe, "\\.\pipe\TavelinClient-<pid>-<random>", which
// goes with the player's process.
class TMpvEndpoint {
 public:
  // A new endpoint in the private folder (Windows: the pipe's name).
  [[nodiscard]] static TResult<TMpvEndpoint> Create();
#ifndef _WIN32
  // A new endpoint in `folder`, which must exist: a name nothing has yet,
  // short enough for a Unix socket's address.
  [[nodiscard]] static TResult<TMpvEndpoint> CreateIn(const std::filesystem::path& folder);
#endif

  TMpvEndpoint(TMpvEndpoint&& other) noexcept;
  TMpvEndpoint& operator=(TMpvEndpoint&& other) noexcept;
  TMpvEndpoint(const TMpvEndpoint&) = delete;
  TMpvEndpoint& operator=(const TMpvEndpoint&) = delete;
  ~TMpvEndpoint();

  // The endpoint as "--input-ipc-server=" and the functions below take it.
  [[nodiscard]] const std::string& Name() const {
    return name_;
  }

  // Whether `name` is an endpoint's file name (Windows: pipe name).
  [[nodiscard]] static bool IsEndpointName(std::string_view name);

 private:
  explicit TMpvEndpoint(std::string name) : name_(std::move(name)) {}
  void Remove() noexcept;

  std::string name_;  // empty once moved from
};

// The command that ends mpv, and the one that asks how far it has played.
inline constexpr std::string_view kMpvQuit = "{\"command\":[\"quit\"]}\n";
inline constexpr std::string_view kMpvAskTimePos =
    "{\"command\":[\"get_property\",\"time-pos\"]}\n";

// How long connecting and sending a command may take together, as for
// VLC's end line (kRemoteLineTimeLimit).
inline constexpr std::chrono::milliseconds kMpvCommandTimeLimit{1000};

// Sends `command` (its bytes as they are) to mpv's IPC at `endpoint` and
// closes the connection; no reply is read. Past kMpvCommandTimeLimit the
// connection is closed and the command counts as not sent. Any failure is
// told with its reason.
TResult<void> SendMpvCommand(const std::string& endpoint, std::string_view command);

// The most the lines before the reply and the reply itself may hold.
inline constexpr std::size_t kMpvReplyLimit = 16384;

// Asks mpv at `endpoint` how many whole seconds of what it plays it has
// played: sends kMpvAskTimePos and reads lines until the first reply (a line
// with an "error" member; events before it are passed over). Connecting,
// sending and reading share the one `limit`. Fails with its reason when the
// reply is an error, holds no time, or a line is no JSON object; on a
// connection or transfer error; when the IPC closes first, or more than
// kMpvReplyLimit bytes come without the reply; and when `limit` passes.
TResult<int32_t> AskMpvPlayedSeconds(
    const std::string& endpoint, std::chrono::milliseconds limit = std::chrono::milliseconds(300));
