#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

// A playlist file that hands the player a URL holding a login without
// putting it on the player's command line, which every local user can read.
// The file is an M3U playlist ("#EXTM3U", then the URL) that only this user
// can read: created exclusively under a name of its own, mode 0600 on Linux,
// and in a folder of the user's (see Folder()). The object owns the file and
// removes it when it goes. The URL is a password's carrier: it never goes
// into an error text.
//
// The file's name is "TavelinClient-<pid>-<random>.m3u", with the id of the
// process that made it, so that SweepLeftovers can tell the files of a
// client that ended without removing them from those of one still running.
class TPrivatePlaylist {
 public:
  // The playlist for `url` in Folder(), made if missing.
  [[nodiscard]] static TResult<TPrivatePlaylist> Create(std::string_view url);
  // The same in `folder`, which must exist.
  [[nodiscard]] static TResult<TPrivatePlaylist> CreateIn(const std::filesystem::path& folder,
                                                          std::string_view url);
  // The same at exactly `path`, which nothing may have yet (not even a
  // link): the tries above skip a name that is taken.
  [[nodiscard]] static TResult<TPrivatePlaylist> CreateAt(const std::filesystem::path& path,
                                                          std::string_view url);

  TPrivatePlaylist(TPrivatePlaylist&& other) noexcept;
  TPrivatePlaylist& operator=(TPrivatePlaylist&& other) noexcept;
  TPrivatePlaylist(const TPrivatePlaylist&) = delete;
  TPrivatePlaylist& operator=(const TPrivatePlaylist&) = delete;
  ~TPrivatePlaylist();  // removes the file

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  // The path as the player's argument: UTF-8 on Windows, the file system's
  // bytes elsewhere.
  [[nodiscard]] std::string PathArgument() const;

  // Where the playlists go: the user's private folder (PrivateFolder).
  [[nodiscard]] static TResult<std::filesystem::path> Folder(bool make = true);

  // Removes the playlists that clients no longer running left in `folder`
  // (a client that crashed), and on Linux the sockets of mpv's IPC
  // (TMpvEndpoint) left with them: only plain files (sockets) named as this
  // program names them, owned by this user, whose process is gone. Gives
  // how many it removed.
  static int SweepLeftovers(const std::filesystem::path& folder);
  // The same in Folder(), when that exists.
  static int SweepLeftovers();

  // Whether `name` is a playlist's file name; its process id through `pid`.
  [[nodiscard]] static bool IsPlaylistName(std::string_view name, long* pid = nullptr);

 private:
  explicit TPrivatePlaylist(std::filesystem::path path) : path_(std::move(path)) {}
  void Remove() noexcept;

  std::filesystem::path path_;  // empty once moved from
};
