#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// One row of a directory listing as the server sent it.
struct TEntry {
  enum class Kind { Parent, Directory, File };
  Kind kind = Kind::File;
  std::filesystem::path path;  // fully resolved, inside the served folder
  std::string row;             // the row text sent, in code page 932
};

// What tells one file from another, and a file from itself once written
// to: where it lies, its size and the time it was last written, as fstat
// gives them.
struct TFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t writtenSeconds = 0;
  long writtenNanoseconds = 0;
  [[nodiscard]] bool operator==(const TFileIdentity&) const = default;
};

// A file as it was checked when opened: the resolved path it was opened by
// and what it was then. Holds no descriptor.
struct TCheckedFile {
  std::filesystem::path path;
  TFileIdentity identity;
};

// A recording opened for reading. ffprobe and ffmpeg are handed this
// descriptor, so that what they read is the file that was checked,
// whatever its name leads to later.
class TOpenFile {
 public:
  TOpenFile(int fd, TCheckedFile checked) : fd_(fd), checked_(std::move(checked)) {}
  ~TOpenFile();
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  [[nodiscard]] int Fd() const { return fd_; }
  [[nodiscard]] const TCheckedFile& Checked() const { return checked_; }

 private:
  const int fd_;
  const TCheckedFile checked_;
};

// Why a recording could not be opened.
enum class TOpenError { Missing, Outside, NotAFile };

// The folder of recordings the server serves. Nothing outside it is ever
// listed or opened: every path is resolved (symbolic links and ".." taken
// apart) and must lie at or under the folder's own resolved path, both when
// it is listed and again when it is used.
class TFolder {
 public:
  // Throws std::runtime_error when `root` is not a readable directory.
  explicit TFolder(const std::filesystem::path& root);

  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }

  // `path` resolved, when it exists and lies at or under the root.
  [[nodiscard]] std::optional<std::filesystem::path> Confine(
      const std::filesystem::path& path) const;

  // Opens the regular file `path` names, at or under the root also as
  // opened (a folder on the way may have been swapped for a link since it
  // was resolved). Never blocks on a FIFO or a device.
  [[nodiscard]] std::variant<std::shared_ptr<const TOpenFile>, TOpenError> Open(
      const std::filesystem::path& path) const;
  // Opens the file `checked` names again, as Open does; null unless it is
  // still inside the root, the same file and unchanged since it was checked.
  [[nodiscard]] std::shared_ptr<const TOpenFile> OpenAgain(const TCheckedFile& checked) const;

  // The rows of directory `dir` (resolved, inside the root): ".." unless
  // `dir` is the root, then the sub-folders as "/" + name, then the media
  // files by name. Hidden entries, other files and links that lead out of
  // the root are left out.
  [[nodiscard]] std::vector<TEntry> List(const std::filesystem::path& dir) const;

 private:
  std::filesystem::path root_;
};

// Whether a file name ends in one of the media extensions served.
[[nodiscard]] bool IsMediaName(const std::filesystem::path& name);

// The row text of a file name: code page 932, and never one the client
// would take for a directory (a colon as second byte becomes a full-width one).
[[nodiscard]] std::string FileRowText(const std::string& utf8Name);
