#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "tests/fixtures/SmallDisk.h"
#include "tests/fixtures/TempFolder.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder of its own for every test, removed afterwards.
class IniFileDiskTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  [[nodiscard]] static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Names in a folder, to see that no temporary file was left behind.
  [[nodiscard]] static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  [[nodiscard]] static TIniFile Sample() {
    TIniFile ini;
    ini.WriteString("System", "Host", "127.0.0.1");
    ini.WriteInteger("System", "Port", 40001);
    ini.WriteString("System", "VLCPath", "C:\\Program Files\\VideoLAN\\\x83\x65\\vlc.exe");
    ini.WriteBool("System", "Broadcast", false);
    return ini;
  }

  TTempFolder temp_;
  const fs::path dir_ = temp_.Path();
};

TEST_F(IniFileDiskTest, SaveWritesExactBytesAndLoadReadsThemBack) {
  const std::string path = PathOf("TavelinClient.ini");
  ASSERT_TRUE(SaveIniFile(path, Sample()).Ok());
  EXPECT_EQ(ReadBytes(path),
            "[System]\r\nHost=127.0.0.1\r\nPort=40001\r\n"
            "VLCPath=C:\\Program Files\\VideoLAN\\\x83\x65\\vlc.exe\r\nBroadcast=0\r\n\r\n");

  TIniFile loaded;
  const TResult<void> result = LoadIniFile(path, loaded);
  ASSERT_TRUE(result.Ok()) << result.Error();
  EXPECT_EQ(loaded.Serialize(), Sample().Serialize());
  EXPECT_EQ(loaded.ReadInteger("system", "PORT", 0), 40001);
  EXPECT_FALSE(loaded.ReadBool("System", "Broadcast", true));
}

TEST_F(IniFileDiskTest, SaveReplacesOldFileAndLeavesNoTemporaryFile) {
  const std::string path = PathOf("a.ini");
  WriteBytes(path, std::string(100000, 'x'));  // longer than the new content
  ASSERT_TRUE(SaveIniFile(path, Sample()).Ok());
  EXPECT_EQ(ReadBytes(path), Sample().Serialize());
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileDiskTest, LoadKeepsWhatTheProgramDoesNotKnow) {
  const std::string path = PathOf("a.ini");
  WriteBytes(path, "; comment\n[Other]\nx=1\nloose\n[System]\rHost=h\rPassword=p\r");
  TIniFile ini;
  ASSERT_TRUE(LoadIniFile(path, ini).Ok());
  ini.WriteInteger("System", "Port", 1);
  ini.DeleteKey("System", "Password");
  ASSERT_TRUE(SaveIniFile(path, ini).Ok());
  EXPECT_EQ(ReadBytes(path), "[Other]\r\nx=1\r\nloose\r\n\r\n[System]\r\nHost=h\r\nPort=1\r\n\r\n");
}

TEST_F(IniFileDiskTest, MissingFileLoadsAsEmpty) {
  TIniFile ini = Sample();
  const TResult<void> result = LoadIniFile(PathOf("none.ini"), ini);
  EXPECT_TRUE(result.Ok()) << result.Error();
  EXPECT_EQ(ini.Serialize(), "");
  EXPECT_EQ(ini.ReadInteger("System", "Port", 40001), 40001);
}

TEST_F(IniFileDiskTest, EmptyFileLoadsAsEmpty) {
  const std::string path = PathOf("empty.ini");
  WriteBytes(path, "");
  TIniFile ini = Sample();
  EXPECT_TRUE(LoadIniFile(path, ini).Ok());
  EXPECT_EQ(ini.Serialize(), "");
}

TEST_F(IniFileDiskTest, DirectoryAtPathFailsToLoadWithReadableError) {
  const std::string path = PathOf("dir.ini");
  fs::create_directory(path);
  TIniFile ini = Sample();
  const TResult<void> result = LoadIniFile(path, ini);
  EXPECT_FALSE(result.Ok());
  EXPECT_NE(result.Error().find(path), std::string::npos) << result.Error();
  EXPECT_GT(result.Error().size(), path.size() + 10) << "no reason given: " << result.Error();
  EXPECT_EQ(ini.Serialize(), "") << "nothing stale may remain";
}

// Failed saves: each must say why and touch nothing that was there before.
TEST_F(IniFileDiskTest, SaveIntoMissingFolderFails) {
  const std::string path = PathOf("missing/a.ini");
  const TResult<void> result = SaveIniFile(path, Sample());
  EXPECT_FALSE(result.Ok());
  EXPECT_NE(result.Error().find(path), std::string::npos) << result.Error();
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(IniFileDiskTest, SaveOverDirectoryFailsAndKeepsIt) {
  const fs::path target = dir_ / "a.ini";
  fs::create_directory(target);
  WriteBytes(target / "inside", "old");
  const TResult<void> result = SaveIniFile(target.string(), Sample());
  EXPECT_FALSE(result.Ok());
  EXPECT_NE(result.Error().find(target.string()), std::string::npos) << result.Error();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadBytes(target / "inside"), "old");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileDiskTest, SaveBelowRegularFileFailsAndKeepsIt) {
  const fs::path file = dir_ / "plain";
  WriteBytes(file, "old");
  EXPECT_FALSE(SaveIniFile((file / "a.ini").string(), Sample()).Ok());
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"plain"});
}

// A name so long that the temporary name beside it is too long for the file
// system: the file is then written in place.
TEST_F(IniFileDiskTest, SaveWritesInPlaceWhenNoTemporaryFileCanBeMade) {
  const std::string name = std::string(245, 'n') + ".ini";
  const std::string path = PathOf(name);
  WriteBytes(path, std::string(5000, 'o'));
  const TResult<void> result = SaveIniFile(path, Sample());
  ASSERT_TRUE(result.Ok()) << result.Error();
  EXPECT_EQ(ReadBytes(path), Sample().Serialize());
  EXPECT_EQ(Names(dir_), std::vector<std::string>{name});
}

// The path is UTF-8 text, as the window hands it over. On Windows it must not
// pass through the ANSI code page, which has no room for these characters.
TEST_F(IniFileDiskTest, PathBeyondAsciiIsTakenAsUtf8) {
  const fs::path folder = dir_ / fs::path(u8"\u8A2D\u5B9A \u00FC");
  fs::create_directory(folder);
  const std::u8string utf8 = (folder / u8"\u30C6.ini").u8string();
  const std::string path(utf8.begin(), utf8.end());

  ASSERT_TRUE(SaveIniFile(path, Sample()).Ok());
  EXPECT_EQ(ReadBytes(folder / u8"\u30C6.ini"), Sample().Serialize());
  EXPECT_EQ(Names(folder).size(), 1u);
  TIniFile loaded;
  const TResult<void> result = LoadIniFile(path, loaded);
  ASSERT_TRUE(result.Ok()) << result.Error();
  EXPECT_EQ(loaded.Serialize(), Sample().Serialize());
}

// A file the user made read-only is not replaced, though the folder would
// allow it and root could write the file itself (on Windows: a file with the
// read-only attribute). Both ways of saving are
// tried: renaming a new file over it, and writing in place where no new
// file can be made beside it (a name too long for the longer temporary name).
TEST_F(IniFileDiskTest, SaveOverReadOnlyFileFailsAndKeepsIt) {
  for (const std::string& name : {std::string("a.ini"), std::string(245, 'n') + ".ini"}) {
    SCOPED_TRACE(name.size());
    const std::string path = PathOf(name);
    WriteBytes(path, "[System]\r\nHost=old\r\n\r\n");
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path, readOnly);
    const TResult<void> result = SaveIniFile(path, Sample());
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.Error().find(path), std::string::npos) << result.Error();
    EXPECT_EQ(ReadBytes(path), "[System]\r\nHost=old\r\n\r\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, readOnly);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{name});
    // (Windows deletes no read-only file.)
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(path);
  }
  // A file that only its owner may write is still written.
  const std::string path = PathOf("own.ini");
  WriteBytes(path, "");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(SaveIniFile(path, Sample()).Ok());
}

#ifndef _WIN32
// Root may write anywhere, so a file size limit makes the write itself fail.
TEST_F(IniFileDiskTest, SaveThatFailsWhileWritingKeepsOldFile) {
  const std::string path = PathOf("a.ini");
  WriteBytes(path, "[System]\r\nHost=old\r\n\r\n");
  TIniFile big;
  big.WriteString("System", "Host", std::string(1 << 20, 'h'));

  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TResult<void> result = SaveIniFile(path, big);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(result.Ok());
  EXPECT_NE(result.Error().find(path), std::string::npos) << result.Error();
  EXPECT_EQ(ReadBytes(path), "[System]\r\nHost=old\r\n\r\n");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileDiskTest, SaveKeepsPermissionsOfOldFile) {
  const std::string path = PathOf("a.ini");
  WriteBytes(path, "");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(SaveIniFile(path, Sample()).Ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniFileDiskTest, SaveThroughSymbolicLinkReplacesTheFileItNames) {
  fs::create_directory(dir_ / "real");
  const fs::path real = dir_ / "real" / "a.ini";
  WriteBytes(real, "old");
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(real, link);
  ASSERT_TRUE(SaveIniFile(link.string(), Sample()).Ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), Sample().Serialize());
  EXPECT_EQ(Names(dir_ / "real"), std::vector<std::string>{"a.ini"});
}
// A disk that runs out of room while the settings are written: through a new
// file beside the old one (a page left), and in place where no new file can
// be made (no inode left), with and without the room for the new text. The
// old file stays byte for byte whenever the new one does not fit; with room
// again the next save writes it.
TEST(IniFileFullDiskTest, TheOldFileStaysWholeWhenTheNewOneDoesNotFit) {
  struct Case {
    const char* name;
    bool takeInodes;
    std::size_t leave;  // bytes left free
    bool fits;
  };
  const Case cases[] = {
      {"a page left", false, 4096, false},
      {"no inode, no room", true, 0, false},
      {"no inode, a page left", true, 4096, false},
      {"no inode, room enough", true, 64 * 1024, true},
  };
  TIniFile old;
  for (int i = 0; i < 300; ++i) old.WriteString("System", "Old" + std::to_string(i), "value");
  TIniFile bigger = old;
  for (int i = 0; i < 1000; ++i) bigger.WriteString("New", "Key" + std::to_string(i), "value");
  ASSERT_GT(old.Serialize().size(), 4096u);
  ASSERT_GT(bigger.Serialize().size(), old.Serialize().size() + 8192);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = (disk.Path() / "TavelinClient.ini").string();
    ASSERT_TRUE(SaveIniFile(path, old).Ok());
    disk.Fill(c.leave);
    if (c.takeInodes) disk.TakeInodes();

    const TResult<void> result = SaveIniFile(path, bigger);
    std::ifstream in(path, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (c.fits) {
      ASSERT_TRUE(result.Ok()) << result.Error();
      EXPECT_EQ(after, bigger.Serialize());
      continue;
    }
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.Error().find(path), std::string::npos) << result.Error();
    EXPECT_EQ(after.size(), old.Serialize().size());
    EXPECT_TRUE(after == old.Serialize()) << "the old file, byte for byte";
    std::size_t temporary = 0;
    for (const auto& e : fs::directory_iterator(disk.Path())) {
      temporary += e.path().filename().string().find(".tmp-") != std::string::npos;
    }
    EXPECT_EQ(temporary, 0u);

    disk.Free();
    const TResult<void> again = SaveIniFile(path, bigger);
    ASSERT_TRUE(again.Ok()) << again.Error();
    TIniFile loaded;
    ASSERT_TRUE(LoadIniFile(path, loaded).Ok());
    EXPECT_EQ(loaded.Serialize(), bigger.Serialize());
  }
}
#endif

}  // namespace
