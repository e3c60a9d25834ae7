// The playlist that hands the player a login: a file of this user's alone,
// made exclusively, holding exactly the URL, gone with its object; and the
// sweep that removes what a crashed client left, and nothing else.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/Utf8Path.h"
#include "player/PlayerProcess.h"
#include "player/PrivatePlaylist.h"
#include "tests/fixtures/ProcessControl.h"
#include "tests/fixtures/StandInLog.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kUrl = "http://me:s3cret%40x@127.0.0.1:40003/stream.ts";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(Utf8FromPath(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

long ThisProcess() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// The id of a process that has run and ended: the stand-in player, started
// without a remote-control port, ends at once.
long EndedProcess() {
  TResult<TPlayerProcess> process = TPlayerProcess::Start(StandInPlayerPath(), {});
  if (!process) return 0;
  process->Wait();
  return process->Id();
}

std::string PlaylistName(long pid, const std::string& random = "0123456789abcdef") {
  return "TavelinClient-" + std::to_string(pid) + "-" + random + ".m3u";
}

TEST(PrivatePlaylistTest, HoldsExactlyTheUrlUnderANameOfItsOwnAndGoesWithItsObject) {
  TTempFolder folder;
  std::optional<TPrivatePlaylist> a;
  {
    TResult<TPrivatePlaylist> made = TPrivatePlaylist::CreateIn(folder.Path(), kUrl);
    ASSERT_TRUE(made) << made.Error();
    a.emplace(std::move(made.Value()));  // a moved-from object removes nothing
  }
  ASSERT_TRUE(fs::exists(a->Path()));
  EXPECT_EQ(a->Path().parent_path(), folder.Path());
  EXPECT_EQ(ReadBytes(a->Path()), "#EXTM3U\n" + kUrl + "\n");
  long pid = 0;
  EXPECT_TRUE(TPrivatePlaylist::IsPlaylistName(Utf8FromPath(a->Path().filename()), &pid));
  EXPECT_EQ(pid, ThisProcess());
  EXPECT_EQ(PathFromUtf8(a->PathArgument()), a->Path());

  TResult<TPrivatePlaylist> b = TPrivatePlaylist::CreateIn(folder.Path(), kUrl);
  ASSERT_TRUE(b) << b.Error();
  EXPECT_NE(b->Path(), a->Path());
  const fs::path first = a->Path();
  const fs::path second = b->Path();
  *a = std::move(b.Value());  // the playlist it held goes
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  a.reset();
  EXPECT_TRUE(Names(folder.Path()).empty());
}

TEST(PrivatePlaylistTest, RefusesAUrlThatIsNoSingleLineAndNamesNoUrlInTheError) {
  TTempFolder folder;
  for (const std::string& bad : {kUrl + "\r\n#x", kUrl + "\nhttp://other/", kUrl + '\0' + "tail",
                                 std::string("http://me:s3cret@h/\r")}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    const TResult<TPrivatePlaylist> made = TPrivatePlaylist::CreateIn(folder.Path(), bad);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.Error().find("s3cret"), std::string::npos) << made.Error();
  }
  EXPECT_TRUE(Names(folder.Path()).empty());
}

TEST(PrivatePlaylistTest, ATakenNameIsNeverWrittenThrough) {
  TTempFolder folder;
  const fs::path taken = folder.Path() / PlaylistName(ThisProcess());
  WriteBytes(taken, "someone else's");
  TResult<TPrivatePlaylist> made = TPrivatePlaylist::CreateAt(taken, kUrl);
  EXPECT_FALSE(made);
  EXPECT_EQ(ReadBytes(taken), "someone else's");
#ifndef _WIN32
  // A link planted at the name is not followed: neither to a file of the
  // user's nor to a name where the file would then be made.
  const fs::path target = folder.Path() / "target";
  WriteBytes(target, "kept");
  const fs::path link = folder.Path() / PlaylistName(ThisProcess(), "fedcba9876543210");
  fs::create_symlink(target, link);
  EXPECT_FALSE(TPrivatePlaylist::CreateAt(link, kUrl));
  EXPECT_EQ(ReadBytes(target), "kept");
  const fs::path dangling = folder.Path() / PlaylistName(ThisProcess(), "00000000ffffffff");
  fs::create_symlink(folder.Path() / "nowhere", dangling);
  EXPECT_FALSE(TPrivatePlaylist::CreateAt(dangling, kUrl));
  EXPECT_FALSE(fs::exists(folder.Path() / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(link) && fs::is_symlink(dangling));
#endif
  // The exact name aside, a new name is found.
  made = TPrivatePlaylist::CreateIn(folder.Path(), kUrl);
  ASSERT_TRUE(made) << made.Error();
  EXPECT_EQ(ReadBytes(made->Path()), "#EXTM3U\n" + kUrl + "\n");
}

TEST(PrivatePlaylistTest, NamesOfPlaylistsAreToldFromOthers) {
  struct Case {
    const char* name;
    bool playlist;
    long pid;
  };
  const Case cases[] = {
      {"TavelinClient-4242-0123456789abcdef.m3u", true, 4242},
      {"TavelinClient-1-ffffffffffffffff.m3u", true, 1},
      {"TavelinClient-2147483647-0123456789abcdef.m3u", true, 2147483647},
      {"TavelinClient-2147483648-0123456789abcdef.m3u", false, 0},
      {"TavelinClient-04242-0123456789abcdef.m3u", false, 0},
      {"TavelinClient--0123456789abcdef.m3u", false, 0},
      {"TavelinClient-42-0123456789ABCDEF.m3u", false, 0},
      {"TavelinClient-42-0123456789abcde.m3u", false, 0},
      {"TavelinClient-42-0123456789abcdef0.m3u", false, 0},
      {"TavelinClient-42-0123456789abcdeg.m3u", false, 0},
      {"TavelinClient-42-0123456789abcdef.m3u.part", false, 0},
      {"TavelinClient-4x2-0123456789abcdef.m3u", false, 0},
      {"OtherClient-42-0123456789abcdef.m3u", false, 0},
      {"tavelinclient-42-0123456789abcdef.m3u", false, 0},
      {"TavelinClient.ini", false, 0},
  };
  for (const Case& c : cases) {
    long pid = 0;
    EXPECT_EQ(TPrivatePlaylist::IsPlaylistName(c.name, &pid), c.playlist) << c.name;
    EXPECT_EQ(pid, c.pid) << c.name;
  }
}

TEST(PrivatePlaylistTest, SweepRemovesOnlyTheFilesOfClientsThatEnded) {
  TTempFolder folder;
  const fs::path dir = folder.Path();
  const long ended = EndedProcess();
  ASSERT_NE(ended, 0);
  TScopedEnv wait("TAVELIN_STANDIN_NO_PORT", "1");  // a process that runs on
  TResult<TPlayerProcess> running = TPlayerProcess::Start(StandInPlayerPath(), {});
  ASSERT_TRUE(running) << running.Error();

  const std::string leftover = PlaylistName(ended);
  WriteBytes(dir / leftover, "#EXTM3U\n");
  std::vector<std::string> kept = {
      PlaylistName(ThisProcess()),    // this client's own
      PlaylistName(running->Id()),    // another client's that runs
      PlaylistName(ended) + ".part",  // other names
      PlaylistName(ended, "0123456789abcde"),
      "OtherClient-" + std::to_string(ended) + "-0123456789abcdef.m3u",
  };
  for (const std::string& name : kept) WriteBytes(dir / name, "x");
  kept.push_back(PlaylistName(ended, "1111111111111111"));  // a folder
  fs::create_directory(dir / kept.back());
#ifndef _WIN32
  kept.push_back("target");
  WriteBytes(dir / "target", "x");
  kept.push_back(PlaylistName(ended, "2222222222222222"));  // a link to a file of the user's
  fs::create_symlink(dir / "target", dir / kept.back());
  if (geteuid() == 0) {
    // Another user's file (only root can give one away).
    kept.push_back(PlaylistName(ended, "3333333333333333"));
    WriteBytes(dir / kept.back(), "x");
    ASSERT_EQ(chown((dir / kept.back()).c_str(), 65534, 65534), 0);
  }
#endif
  EXPECT_EQ(TPrivatePlaylist::SweepLeftovers(dir), 1);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(dir), kept);
  KillProcess(running->Id());
  running->Wait();
}

#ifndef _WIN32

// A socket at `path` that nothing listens on, as an mpv leaves its IPC.
bool MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (fd < 0 || text.size() >= sizeof address.sun_path) return false;
  std::copy(text.begin(), text.end(), address.sun_path);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The sockets of mpv's IPC go with the playlists: those of clients that
// ended, and only sockets of that name.
TEST(PrivatePlaylistTest, SweepRemovesTheMpvSocketsOfClientsThatEnded) {
  TTempFolder folder;
  const fs::path dir = folder.Path();
  const long ended = EndedProcess();
  ASSERT_NE(ended, 0);
  const auto socketName = [](long pid, const std::string& random) {
    return "TavelinClient-" + std::to_string(pid) + "-" + random + ".sock";
  };
  ASSERT_TRUE(MakeSocket(dir / socketName(ended, "0123456789abcdef")));
  std::vector<std::string> kept = {
      socketName(ThisProcess(), "0123456789abcdef"), socketName(ended, "0123456789abcde"),
      "OtherClient-" + std::to_string(ended) + "-0123456789abcdef.sock"};
  for (const std::string& name : kept) ASSERT_TRUE(MakeSocket(dir / name)) << name;
  kept.push_back(socketName(ended, "1111111111111111"));  // a plain file by a socket's name
  WriteBytes(dir / kept.back(), "x");
  EXPECT_EQ(TPrivatePlaylist::SweepLeftovers(dir), 1);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(dir), kept);
}

#endif

#ifndef _WIN32

TEST(PrivatePlaylistTest, FileIsTheUsersAloneWhateverTheUmask) {
  TTempFolder folder;
  for (const mode_t mask : {0000, 0022, 0077, 0277}) {
    SCOPED_TRACE(mask);
    const mode_t old = umask(mask);
    TResult<TPrivatePlaylist> made = TPrivatePlaylist::CreateIn(folder.Path(), kUrl);
    umask(old);
    ASSERT_TRUE(made) << made.Error();
    struct stat st {};
    ASSERT_EQ(lstat(made->Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivatePlaylistTest, FolderIsTheRuntimeFolderElseAPrivateOneInTheCache) {
  TTempFolder home;
  const fs::path run = home.Path() / "run", open = home.Path() / "open";
  fs::create_directory(run);
  fs::create_directory(open);
  fs::permissions(run, fs::perms::owner_all);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path cache = home.Path() / "cache" / "deep";
  struct Case {
    const char* name;
    std::optional<std::string> runtime, cache;
    fs::path folder;
  };
  const Case cases[] = {
      {"no runtime folder, no cache set", std::nullopt, std::nullopt,
       home.Path() / ".cache" / "TavelinClient"},
      {"no runtime folder", std::nullopt, cache.string(), cache / "TavelinClient"},
      {"the runtime folder", run.string(), cache.string(), run},
      {"a runtime folder others can enter", open.string(), cache.string(), cache / "TavelinClient"},
      {"a relative runtime folder", "run", cache.string(), cache / "TavelinClient"},
      {"a missing runtime folder", (home.Path() / "none").string(), cache.string(),
       cache / "TavelinClient"},
  };
  const TScopedEnv homeEnv("HOME", home.Path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.runtime);
    const TScopedEnv cacheEnv("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(TPrivatePlaylist::SweepLeftovers(), 0);  // looks, makes nothing
    EXPECT_EQ(fs::exists(c.folder), c.folder == run);
    TResult<TPrivatePlaylist> made = TPrivatePlaylist::Create(kUrl);
    ASSERT_TRUE(made) << made.Error();
    EXPECT_EQ(made->Path().parent_path(), c.folder);
    EXPECT_EQ(ModeOf(c.folder), 0700u);
    if (c.folder != run) {
      EXPECT_EQ(ModeOf(c.folder.parent_path()), 0700u) << "made private too";
    }
    const fs::path path = made->Path();
    made = TPrivatePlaylist::CreateIn(home.Path(), kUrl);  // the first one goes
    EXPECT_FALSE(fs::exists(path));
    if (c.folder != run) fs::remove_all(c.folder.parent_path());
  }
}

TEST(PrivatePlaylistTest, ACacheFolderThatIsNotTheUsersAloneIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"open to the group",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       }},
      {"a link to a private folder",
       [](const fs::path& f, const fs::path& elsewhere) {
         fs::create_directory(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all);
         fs::create_directory_symlink(elsewhere, f);
       }},
      {"a file", [](const fs::path& f, const fs::path&) { WriteBytes(f, ""); }},
      {"another user's",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all);
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == std::string("another user's") && geteuid() != 0) continue;
    TTempFolder cache;
    const TScopedEnv runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
    const TScopedEnv cacheEnv("XDG_CACHE_HOME", cache.Path().string());
    const fs::path folder = cache.Path() / "TavelinClient", elsewhere = cache.Path() / "elsewhere";
    c.plant(folder, elsewhere);
    const TResult<TPrivatePlaylist> made = TPrivatePlaylist::Create(kUrl);
    EXPECT_FALSE(made);
    EXPECT_EQ(made.Error().find("s3cret"), std::string::npos) << made.Error();
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(Names(elsewhere).empty());
    }
    if (fs::is_directory(folder)) {
      EXPECT_TRUE(Names(folder).empty());
    }
  }
}

#else

// The SIDs that the file's access list lets in.
std::vector<std::string> AllowedSids(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> sids;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {"(unreadable)"};
  }
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPSTR text = nullptr;
    if (ConvertSidToStringSidA(&allowed->SidStart, &text)) {
      sids.emplace_back(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return sids;
}

std::string UserSidText() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  std::string text;
  LPSTR sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

TEST(PrivatePlaylistTest, FileLetsThisUserAloneIn) {
  TTempFolder folder;
  TResult<TPrivatePlaylist> made = TPrivatePlaylist::CreateIn(folder.Path(), kUrl);
  ASSERT_TRUE(made) << made.Error();
  // Wine shows the list it derives from the file's Unix mode, which adds
  // SYSTEM (S-1-5-18); SYSTEM reads every file anyway. A file made with no
  // list of its own lets Everyone (S-1-1-0) read it there.
  const std::vector<std::string> allowed = AllowedSids(made->Path());
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), UserSidText()), allowed.end());
  for (const std::string& sid : allowed) {
    EXPECT_TRUE(sid == UserSidText() || sid == "S-1-5-18") << sid;
  }
}

TEST(PrivatePlaylistTest, FolderIsTheTemporaryFolder) {
  TTempFolder temp;
  const TScopedEnv tmp("TMP", temp.Path().string());
  const TResult<fs::path> folder = TPrivatePlaylist::Folder();
  ASSERT_TRUE(folder) << folder.Error();
  // The system's answer ends in a backslash.
  EXPECT_EQ((folder.Value() / "x").parent_path(), temp.Path()) << Utf8FromPath(folder.Value());
  std::optional<TResult<TPrivatePlaylist> > made(TPrivatePlaylist::Create(kUrl));
  ASSERT_TRUE(*made) << made->Error();
  EXPECT_EQ((*made)->Path().parent_path(), temp.Path());
  EXPECT_EQ(ReadBytes((*made)->Path()), "#EXTM3U\n" + kUrl + "\n");
  made.reset();
  EXPECT_TRUE(Names(temp.Path()).empty());
}

#endif

}  // namespace
