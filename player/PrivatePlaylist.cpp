#include "player/PrivatePlaylist.h"

#include <optional>
#include <system_error>
#include <utility>

#include "common/Utf8Path.h"
#include "player/PrivateFolder.h"
#include "player/PrivateName.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = kPlaylistSuffix;
// Names taken already (by chance, or planted) are skipped this many times.
constexpr int kNameAttempts = 16;

// How one try at an exact name ended.
enum class TMade { Made, NameTaken, Failed };

std::string Shown(const fs::path& path) {
  return Utf8FromPath(path);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string SystemText(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// A token's SID of the kind `kind` (TokenUser or TokenOwner), as bytes.
std::unique_ptr<char[]> TokenSid(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  auto bytes = std::make_unique<char[]>(size ? size : 1);
  const bool ok = size && GetTokenInformation(token, kind, bytes.get(), size, &size);
  CloseHandle(token);
  return ok ? std::move(bytes) : nullptr;
}

PSID UserSid(const std::unique_ptr<char[]>& info) {
  return reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid;
}

PSID OwnerSid(const std::unique_ptr<char[]>& info) {
  return reinterpret_cast<TOKEN_OWNER*>(info.get())->Owner;
}

// A security descriptor whose access list lets this user alone in, and
// takes nothing from the folder: whatever folder the temporary folder is,
// no one else reads the file.
struct TPrivateDescriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  TPrivateDescriptor() {
    const std::unique_ptr<char[]> user = TokenSid(TokenUser);
    LPWSTR sid = nullptr;
    if (!user || !ConvertSidToStringSidW(UserSid(user), &sid)) return;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                         nullptr);
  }
  ~TPrivateDescriptor() { LocalFree(descriptor); }
  TPrivateDescriptor(const TPrivateDescriptor&) = delete;
  TPrivateDescriptor& operator=(const TPrivateDescriptor&) = delete;
};

TMade MakeFile(const fs::path& path, const std::string& content, std::string& error) {
  TPrivateDescriptor security;
  if (!security.descriptor) {
    error = "cannot describe a file for this user alone: " + SystemText(GetLastError());
    return TMade::Failed;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor, FALSE};
  // CREATE_NEW makes a new file or fails when anything has the name.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return TMade::NameTaken;
    error = "cannot create the playlist " + Shown(path) + ": " + SystemText(code);
    return TMade::Failed;
  }
  DWORD written = 0;
  const bool whole =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  const DWORD code = GetLastError();
  const bool closed = CloseHandle(file);
  if (!whole || !closed) {
    error = "cannot write the playlist " + Shown(path) + ": " + SystemText(code);
    DeleteFileW(path.c_str());
    return TMade::Failed;
  }
  return TMade::Made;
}

// A plain file (no folder, no link) of this user's: its owner is the
// token's user, or the owner the token gives new files (the Administrators
// group when elevated).
bool IsOwnPlainFile(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<char[]> user = TokenSid(TokenUser);
  const std::unique_ptr<char[]> defaultOwner = TokenSid(TokenOwner);
  const bool mine = owner && ((user && EqualSid(owner, UserSid(user))) ||
                              (defaultOwner && EqualSid(owner, OwnerSid(defaultOwner))));
  LocalFree(descriptor);
  return mine;
}

// No process has the id any more. A process that cannot be opened for
// another reason (another user's) counts as running.
bool ProcessGone(long pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

}  // namespace

#else

namespace {

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

TMade MakeFile(const fs::path& path, const std::string& content, std::string& error) {
  // O_EXCL makes a new file or fails when anything has the name, a symbolic
  // link included, which is then not followed.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return TMade::NameTaken;
    error = "cannot create the playlist " + Shown(path) + ": " + ErrnoText(errno);
    return TMade::Failed;
  }
  // The umask may have taken bits away; the mode is exactly 0600.
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, content);
  int code = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    error = "cannot write the playlist " + Shown(path) + ": " + ErrnoText(code);
    unlink(path.c_str());
    return TMade::Failed;
  }
  return TMade::Made;
}

// A plain file (no folder, no link) of this user's.
bool IsOwnPlainFile(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// No process has the id any more. Another user's process (EPERM) runs.
bool ProcessGone(long pid) {
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

#endif

TResult<fs::path> TPrivatePlaylist::Folder(bool make) {
  return PrivateFolder(make);
}

TResult<TPrivatePlaylist> TPrivatePlaylist::Create(std::string_view url) {
  TResult<fs::path> folder = Folder(true);
  if (!folder) return Fail("no folder for the playlist: " + folder.Error());
  return CreateIn(folder.Value(), url);
}

namespace {

// The playlist's bytes for `url`, or nothing when the URL cannot be one line
// of it: a line break would end it and start another entry, a NUL byte would
// cut it short for the player.
std::optional<std::string> PlaylistContent(std::string_view url) {
  if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string content = "#EXTM3U\n";
  content += url;
  content += '\n';
  return content;
}

const char* const kRefusedUrl = "the player URL holds a line break or a NUL byte";

}  // namespace

TResult<TPrivatePlaylist> TPrivatePlaylist::CreateIn(const fs::path& folder, std::string_view url) {
  const std::optional<std::string> content = PlaylistContent(url);
  if (!content) return Fail(kRefusedUrl);
  std::string error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = folder / NewPrivateName(kSuffix);
    switch (MakeFile(path, *content, error)) {
      case TMade::Made:
        return TPrivatePlaylist(path);
      case TMade::NameTaken:
        continue;
      case TMade::Failed:
        return Fail(error);
    }
  }
  return Fail("no free name for a playlist in " + Shown(folder));
}

TResult<TPrivatePlaylist> TPrivatePlaylist::CreateAt(const fs::path& path, std::string_view url) {
  const std::optional<std::string> content = PlaylistContent(url);
  if (!content) return Fail(kRefusedUrl);
  std::string error;
  switch (MakeFile(path, *content, error)) {
    case TMade::Made:
      return TPrivatePlaylist(path);
    case TMade::NameTaken:
      return Fail("something has the name " + Shown(path) + " already");
    case TMade::Failed:
      break;
  }
  return Fail(error);
}

TPrivatePlaylist::TPrivatePlaylist(TPrivatePlaylist&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TPrivatePlaylist& TPrivatePlaylist::operator=(TPrivatePlaylist&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TPrivatePlaylist::~TPrivatePlaylist() {
  Remove();
}

void TPrivatePlaylist::Remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
  path_.clear();
}

std::string TPrivatePlaylist::PathArgument() const {
  return Utf8FromPath(path_);
}

bool TPrivatePlaylist::IsPlaylistName(std::string_view name, long* pid) {
  return IsPrivateName(name, kSuffix, pid);
}

int TPrivatePlaylist::SweepLeftovers(const fs::path& folder) {
  // A file is taken for a leftover only once no process has the id in its
  // name: a client that still runs keeps its playlist, however many clients
  // share the folder. An id the system has given to another process since
  // keeps the file until that process ends too, which only delays the sweep.
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    long pid = 0;
    const fs::path path = it->path();
    const std::string name = Utf8FromPath(path.filename());
    bool leftover = false;
    if (IsPlaylistName(name, &pid)) {
      leftover = IsOwnPlainFile(path);
#ifndef _WIN32
    } else if (IsPrivateName(name, kSocketSuffix, &pid)) {
      leftover = IsOwnSocket(path);
#endif
    }
    if (!leftover || !ProcessGone(pid)) continue;
    std::error_code removeError;
    if (fs::remove(path, removeError)) ++removed;
  }
  return removed;
}

int TPrivatePlaylist::SweepLeftovers() {
  const TResult<fs::path> folder = Folder(false);
  return folder ? SweepLeftovers(folder.Value()) : 0;
}
