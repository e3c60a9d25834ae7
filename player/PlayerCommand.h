#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The player's command line and the line that ends it. VLC differs between
// the two systems: on Linux it refuses to start with "--rc-quiet", and its
// remote-control interface takes "quit" from a network client as closing
// that connection only, so "shutdown" ends it there.
enum class TPlayerPlatform { Linux, Windows };

#ifdef _WIN32
inline constexpr TPlayerPlatform kBuildPlayerPlatform = TPlayerPlatform::Windows;
#else
inline constexpr TPlayerPlatform kBuildPlayerPlatform = TPlayerPlatform::Linux;
#endif

// The URL handed to the player. Only an "http://" or "https://" URL (any
// letter case) without a NUL byte is played; anything else, an option-like
// "--x" included, gives nothing, so no player starts. When a user name or a password is set, both
// go right after the "://" as "user:password@", percent-encoded so that
// characters such as "@", ":" or "/" cannot move the player to another host.
[[nodiscard]] std::optional<std::string> BuildPlayerUrl(std::string_view streamUrl,
                                                        std::string_view user,
                                                        std::string_view password);

// Bytes other than letters, digits and -._~!$&'()*+,;= as "%XX" (upper case).
[[nodiscard]] std::string PercentEncodeUserInfo(std::string_view text);

// The player's arguments after its own name: the URL as one argument, then
// the remote-control interface on 127.0.0.1 at `rcPort`.
[[nodiscard]] std::vector<std::string> PlayerArguments(
    const std::string& playerUrl, int32_t rcPort, TPlayerPlatform platform = kBuildPlayerPlatform);

// Which player the path names, by its file name: "mpv" or "mpv.exe" (any
// letter case on Windows, where a backslash separates folders too) is mpv,
// which is driven through its JSON IPC; anything else is taken for VLC.
enum class TPlayerKind { Vlc, Mpv };
[[nodiscard]] TPlayerKind PlayerKindOf(std::string_view path,
                                       TPlayerPlatform platform = kBuildPlayerPlatform);

// mpv's arguments after its own name: its JSON IPC at `ipcEndpoint` (a Unix
// socket's path, or a named pipe's "\\.\pipe\..." name), then "--", which
// ends the options, then what it plays (the URL, or a playlist's path).
[[nodiscard]] std::vector<std::string> MpvArguments(const std::string& target,
                                                    const std::string& ipcEndpoint);

// The line, with CR LF, that ends the player over its remote-control port.
[[nodiscard]] std::string PlayerEndLine(TPlayerPlatform platform = kBuildPlayerPlatform);

// A Windows command line: the program in quotes, then each argument quoted so
// that the C runtime's start-up code splits it back into the same argument.
[[nodiscard]] std::string WindowsCommandLine(const std::string& program,
                                             const std::vector<std::string>& args);

// One argument quoted by those rules (left bare when it needs no quotes).
[[nodiscard]] std::string QuoteWindowsArgument(std::string_view arg);
