#include "common/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[nodiscard]] int LastError() {
  return errno != 0 ? errno : EIO;
}

// A file whose size after the writes is not the size written.
constexpr int kNotWhole = -1;

[[nodiscard]] std::string Reason(int err) {
  if (err == kNotWhole) return "the file was not written whole";
  return std::generic_category().message(err);
}

[[nodiscard]] std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  try {
    std::random_device rd;
    seed ^= (static_cast<uint64_t>(rd()) << 32) | rd();
  } catch (...) {
    // The clock and the counter still keep names apart; the exclusive create catches the rest.
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(seed));
  return text;
}

// --- The few system calls, one name for both systems.

#ifdef _WIN32
using TOffset = long long;

[[nodiscard]] int CreateExclusive(const std::filesystem::path& path, std::optional<unsigned>) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
[[nodiscard]] int OpenForOverwrite(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
[[nodiscard]] long long WriteSome(int fd, const char* data, std::size_t size) {
  const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
  return _write(fd, data, chunk);
}
[[nodiscard]] bool Sync(int fd) {
  return _commit(fd) == 0;
}
[[nodiscard]] bool SizeOf(int fd, TOffset& size) {
  size = _filelengthi64(fd);
  return size >= 0;
}
[[nodiscard]] bool SetSize(int fd, TOffset size) {
  errno = _chsize_s(fd, size);
  return errno == 0;
}
[[nodiscard]] bool SeekStart(int fd) {
  return _lseeki64(fd, 0, SEEK_SET) == 0;
}
[[nodiscard]] bool Close(int fd) {
  return _close(fd) == 0;
}
void Remove(const std::filesystem::path& path) {
  _wremove(path.c_str());
}
[[nodiscard]] int Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_DISK_FULL ? ENOSPC : EIO;
}
void SyncFolder(const std::filesystem::path&) {
  // MOVEFILE_WRITE_THROUGH has made the rename durable.
}
// Windows allocates the room of a file's size when it is set.
[[nodiscard]] int Reserve(int fd, TOffset old, TOffset need) {
  if (need <= old) return 0;
  return SetSize(fd, need) ? 0 : LastError();
}
#else
using TOffset = off_t;

void Remove(const std::filesystem::path& path) {
  (void)unlink(path.c_str());
}

[[nodiscard]] int CreateExclusive(const std::filesystem::path& path, std::optional<unsigned> mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode ? static_cast<mode_t>(*mode) : 0666);
  // The mask may take bits a private file's exact mode needs.
  if (fd >= 0 && mode && fchmod(fd, static_cast<mode_t>(*mode)) != 0) {
    const int err = LastError();
    close(fd);
    Remove(path);
    errno = err;
    return -1;
  }
  return fd;
}
[[nodiscard]] int OpenForOverwrite(const std::filesystem::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}
[[nodiscard]] ssize_t WriteSome(int fd, const char* data, std::size_t size) {
  return write(fd, data, std::min<std::size_t>(size, 1u << 20));
}
[[nodiscard]] bool Sync(int fd) {
  return fsync(fd) == 0;
}
[[nodiscard]] bool SizeOf(int fd, TOffset& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  size = st.st_size;
  return true;
}
[[nodiscard]] bool SetSize(int fd, TOffset size) {
  return ftruncate(fd, size) == 0;
}
[[nodiscard]] bool SeekStart(int fd) {
  return lseek(fd, 0, SEEK_SET) == 0;
}
[[nodiscard]] bool Close(int fd) {
  return close(fd) == 0;
}
[[nodiscard]] int Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}
// Makes the rename itself durable; a failure here loses nothing already written.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}
// Allocates the blocks for `need` bytes; where the file system cannot
// allocate ahead, the tail beyond the old size is written instead.
[[nodiscard]] int Reserve(int fd, TOffset old, TOffset need) {
  if (need <= 0) return 0;
  const int err = posix_fallocate(fd, 0, need);
  if (err != EOPNOTSUPP && err != EINVAL) return err;
  static const char zeros[4096] = {};
  for (TOffset at = old; at < need;) {
    const auto n =
        pwrite(fd, zeros, static_cast<std::size_t>(std::min<TOffset>(need - at, 4096)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? LastError() : ENOSPC;
    at += n;
  }
  return 0;
}
#endif

// Writes all of `bytes` from the file's current offset; 0 or the first error.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    errno = 0;
    const auto n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return ENOSPC;  // a write that takes nothing will not take the rest
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes, syncs, checks the size and closes `fd`: 0 or the first error.
[[nodiscard]] int WriteSyncClose(int fd, std::string_view bytes) {
  int err = WriteAll(fd, bytes);
  errno = 0;
  if (err == 0 && !Sync(fd)) err = LastError();
  TOffset size = 0;
  errno = 0;
  if (err == 0 && !SizeOf(fd, size)) err = LastError();
  if (err == 0 && size != static_cast<TOffset>(bytes.size())) err = kNotWhole;
  errno = 0;
  if (!Close(fd) && err == 0) err = LastError();
  return err;
}

// The permission bits a new file beside `target` takes: the old file's.
[[nodiscard]] std::optional<unsigned> OldMode(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::file_status old = std::filesystem::status(target, ec);
  if (ec || !std::filesystem::is_regular_file(old)) return std::nullopt;
  return static_cast<unsigned>(old.permissions() & std::filesystem::perms::mask);
}

}  // namespace

TResult<void> WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                  std::optional<unsigned> mode, TReplaceStage* stage) {
  if (stage) *stage = TReplaceStage::Create;
  if (!mode) mode = OldMode(target);
  std::filesystem::path temp;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = target;
    temp += ".tmp-" + RandomSuffix();
    errno = 0;
    fd = CreateExclusive(temp, mode);
    if (fd < 0) {
      err = LastError();
      if (err != EEXIST) break;
    }
  }
  if (fd < 0) return Fail(Reason(err));
  if (stage) *stage = TReplaceStage::Write;
  err = WriteSyncClose(fd, bytes);
  if (err == 0) err = Rename(temp, target);
  if (err != 0) {
    Remove(temp);
    return Fail(Reason(err));
  }
  SyncFolder(target.parent_path());
  return {};
}

TResult<void> OverwriteFile(const std::filesystem::path& target, std::string_view bytes) {
  errno = 0;
  const int fd = OpenForOverwrite(target);
  if (fd < 0) return Fail(Reason(LastError()));
  const auto fail = [fd](int err) -> TResult<void> {
    (void)Close(fd);
    return Fail(Reason(err));
  };
  TOffset old = 0;
  errno = 0;
  if (!SizeOf(fd, old)) return fail(LastError());
  const auto size = static_cast<TOffset>(bytes.size());
  errno = 0;
  if (const int err = Reserve(fd, old, std::max(old, size)); err != 0) {
    // Whatever the reservation added goes again; the old bytes are untouched.
    TOffset now = old;
    if (SizeOf(fd, now) && now != old) (void)SetSize(fd, old);
    return fail(err);
  }
  errno = 0;
  if (!SeekStart(fd)) return fail(LastError());
  if (const int err = WriteAll(fd, bytes); err != 0) return fail(err);
  errno = 0;
  if (!Sync(fd) || !SetSize(fd, size) || !Sync(fd)) return fail(LastError());
  errno = 0;
  if (!Close(fd)) return Fail(Reason(LastError()));
  return {};
}
