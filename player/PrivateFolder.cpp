/*
 * Finds a folder that only the current user can enter. On Linux the runtime folder is taken if it
 * passes the owner and mode check; otherwise a folder under the cache is used, and there a failed
 * check is final. Making comes before checking, so a folder that already existed meets the same
 * test as a new one.
 */
#include "player/PrivateFolder.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#endif

#include "common/Utf8Path.h"

namespace fs = std::filesystem;

#ifdef _WIN32

TResult<fs::path> PrivateFolder(bool /*make*/) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above MAX_PATH means the path did not fit; the buffer's extra place holds the
  // terminating null.
  if (n == 0 || n > MAX_PATH) {
    return Fail("no temporary folder: " +
                std::system_category().message(static_cast<int>(GetLastError())));
  }
  return fs::path(std::wstring(buffer, n));
}

#else

namespace {

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

std::string Shown(const fs::path& path) {
  return Utf8FromPath(path);
}

// A real folder (no link to one) of this user's that no one else may enter.
TResult<void> CheckPrivateFolder(const fs::path& folder) {
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder fails the next test.
  if (lstat(folder.c_str(), &st) != 0) {
    return Fail("cannot look at " + Shown(folder) + ": " + ErrnoText(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(Shown(folder) + " is not a folder");
  if (st.st_uid != geteuid()) return Fail(Shown(folder) + " belongs to another user");
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0) return Fail(Shown(folder) + " is open to other users");
  return {};
}

// Makes `folder` and the folders above it that are missing, each with mode 0700.
TResult<void> MakeFolders(const fs::path& folder) {
  struct stat st {};
  // Whatever exists ends the recursion, and stat follows links, so a folder above may be a link.
  if (folder.empty() || stat(folder.c_str(), &st) == 0) return {};
  if (folder.has_relative_path() && folder.parent_path() != folder) {
    if (TResult<void> made = MakeFolders(folder.parent_path()); !made) return made;
  }
  // EEXIST is accepted because another process may have made the folder since the stat;
  // PrivateFolder checks the final one afterwards.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail("cannot make the folder " + Shown(folder) + ": " + ErrnoText(errno));
  }
  return {};
}

// An environment variable's value when it is an absolute path.
std::optional<fs::path> AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

TResult<fs::path> PrivateFolder(bool make) {
  if (const auto runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR")) {
    // A failure here is dropped, not returned, and the cache is tried next.
    if (CheckPrivateFolder(*runtime)) return *runtime;
  }
  fs::path cache;
  if (const auto xdgCache = AbsoluteFromEnvironment("XDG_CACHE_HOME")) {
    cache = *xdgCache;
  } else if (const auto home = AbsoluteFromEnvironment("HOME")) {
    cache = *home / ".cache";
  } else {
    return Fail("neither a runtime folder nor a home folder is set");
  }
  const fs::path folder = cache / "TavelinClient";
  if (make) {
    if (TResult<void> made = MakeFolders(folder); !made) return Fail(made.Error());
  }
  if (TResult<void> checked = CheckPrivateFolder(folder); !checked) return Fail(checked.Error());
  return folder;
}

bool IsOwnSocket(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

#endif
