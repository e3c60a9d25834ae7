/*
 * Keeps every path handed out or opened at or under one resolved root, and turns directories into
 * sorted rows. The constructor fixes the root in canonical form, which the component-wise
 * comparison in IsInside relies on. Confine resolves a path and tests it; Open and List both go
 * through it, and Open tests once more on the descriptor it got. OpenAgain repeats Open for a file
 * checked earlier and compares identities.
 */
#include "sample-server/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/AsciiText.h"
#include "protocol/RowKind.h"
#include "sample-server/Cp932Text.h"

namespace fs = std::filesystem;

namespace {

// Compares whole components, not characters: with root /srv/rec, /srv/rec/a.ts is inside and
// /srv/rec2/a.ts is not. The root itself counts as inside. Both paths must already be resolved,
// since ".." would be compared as a plain name.
bool IsInside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

}  // namespace

TFolder::TFolder(const fs::path& root) {
  std::error_code error;
  root_ = fs::canonical(root, error);
  if (error || !fs::is_directory(root_, error)) {
    throw std::runtime_error("not a directory: " + root.string());
  }
}

std::optional<fs::path> TFolder::Confine(const fs::path& path) const {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error || !IsInside(root_, resolved)) return std::nullopt;
  return resolved;
}

TOpenFile::~TOpenFile() {
  ::close(fd_);
}

std::variant<std::shared_ptr<const TOpenFile>, TOpenError> TFolder::Open(
    const fs::path& path) const {
  const std::optional<fs::path> resolved = Confine(path);
  std::error_code error;
  if (!resolved) return fs::exists(path, error) ? TOpenError::Outside : TOpenError::Missing;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. O_NOFOLLOW covers the last
  // component only, hence the second look at the location below.
  const int fd = ::open(resolved->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TOpenError::Missing : TOpenError::NotAFile;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Owns the descriptor from here on, so each early return below closes it.
  auto file = std::make_shared<const TOpenFile>(
      fd, TCheckedFile{
              *resolved,
              {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec}});
  if (!regular) return TOpenError::NotAFile;
  // Where the opened file really is, whatever was swapped on the way.
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error || !IsInside(root_, opened)) return TOpenError::Outside;
  return file;
}

std::shared_ptr<const TOpenFile> TFolder::OpenAgain(const TCheckedFile& checked) const {
  auto opened = Open(checked.path);
  auto* file = std::get_if<std::shared_ptr<const TOpenFile>>(&opened);
  // Size and write time are part of the identity, so a recording that has grown since the check
  // gives null too.
  if (file == nullptr || (*file)->Checked().identity != checked.identity) return nullptr;
  return std::move(*file);
}

std::vector<TEntry> TFolder::List(const fs::path& dir) const {
  std::vector<TEntry> folders;
  std::vector<TEntry> files;
  std::error_code error;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // The link's target decides the path and the kind, but its own name decides the row and the
    // media test.
    const std::optional<fs::path> resolved = Confine(it->path());
    if (!resolved) continue;  // a broken link, or one that leads out of the root
    std::error_code statError;
    const fs::file_status status = fs::status(*resolved, statError);
    if (statError) continue;
    if (fs::is_directory(status)) {
      folders.push_back({TEntry::Kind::Directory, *resolved, "/" + Utf8ToCp932(name)});
    } else if (fs::is_regular_file(status) && IsMediaName(name)) {
      files.push_back({TEntry::Kind::File, *resolved, FileRowText(name)});
    }
  }
  // Different names can give the same row, as unconvertible characters become '?'; the path then
  // settles the order.
  const auto byName = [](const TEntry& a, const TEntry& b) {
    return a.row != b.row ? a.row < b.row : a.path < b.path;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);

  std::vector<TEntry> rows;
  rows.reserve(folders.size() + files.size() + 1);
  if (dir != root_) rows.push_back({TEntry::Kind::Parent, dir.parent_path(), ".."});
  for (TEntry& entry : folders) rows.push_back(std::move(entry));
  for (TEntry& entry : files) rows.push_back(std::move(entry));
  return rows;
}

bool IsMediaName(const fs::path& name) {
  static constexpr std::array<std::string_view, 16> kExtensions = {
      ".ts",   ".m2ts", ".mts", ".tp",  ".trp",  ".mp4", ".m4v", ".mkv",
      ".webm", ".avi",  ".mov", ".mpg", ".mpeg", ".flv", ".wmv", ".vob"};
  const std::string extension = name.extension().string();
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](std::string_view known) { return EqualNoCase(extension, known); });
}

std::string FileRowText(const std::string& utf8Name) {
  std::string row = Utf8ToCp932(utf8Name);
  // Tested after conversion, because the second byte counts in code page 932. "1:a.ts" starts 31
  // 3A and, if taken for a directory, becomes 31 81 46, one byte longer.
  if (IsDirectoryRow(row) && row.size() > 1 && row[1] == ':') {
    row.replace(1, 1, "\x81\x46");  // full-width colon
  }
  return row;
}
