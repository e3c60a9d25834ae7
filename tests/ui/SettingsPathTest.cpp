// Where the settings file goes: beside the program in a folder of its own
// (a build or an unpacked zip), in the per-user folder for an installed
// program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/SettingsPath.h"

namespace {

struct Layout {
  const char* name;
  const char* exe;      // relative to a scratch folder
  const char* marker;   // created when set: what installing puts there
  bool iniBeside;       // a settings file exists beside the program
  bool readOnlyFolder;  // the program's folder is not writable
  bool perUser;         // the expected choice
};

// Test names and failure messages show a layout by its name.
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class SettingsPathTest : public ::testing::TestWithParam<Layout> {};

TEST_P(SettingsPathTest, ChoosesTheFolder) {
  const Layout& c = GetParam();
#ifdef _WIN32
  if (c.readOnlyFolder)
    GTEST_SKIP() << "a Windows folder has no write permission of its own to drop";
#else
  if (c.readOnlyFolder && ::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
#endif
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString exe = scratch.filePath(c.exe);
  const QString folder = QFileInfo(exe).absolutePath();
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile(exe).open(QIODevice::WriteOnly);
  if (c.marker) {
    const QString entry = scratch.filePath(c.marker);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    QFile(entry).open(QIODevice::WriteOnly);
  }
  if (c.iniBeside) QFile(SettingsPathBeside(exe)).open(QIODevice::WriteOnly);
  if (c.readOnlyFolder) QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);

  const QString perUser = scratch.filePath("config/TavelinClient");
  const QString chosen = SettingsPathFor(exe, perUser);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(chosen, c.perUser ? perUser + "/TavelinClient.ini"
                              : QFileInfo(exe).path() + "/TavelinClient.ini");
}

#ifdef _WIN32
// The installer puts its uninstaller beside the program.
#define INSTALLED "Programs/TavelinClient/"
const Layout kLayouts[] = {
    {"UnpackedZip", "TavelinClient/TavelinClient.exe", nullptr, false, false, false},
    {"InstalledBesideItsUninstaller", INSTALLED "TavelinClient.exe", INSTALLED "Uninstall.exe",
     false, false, true},
    {"InstalledWithAFileBesideStillPerUser", INSTALLED "TavelinClient.exe",
     INSTALLED "Uninstall.exe", true, false, true},
    {"UninstallerInAnotherFolder", "TavelinClient/TavelinClient.exe", "Other/Uninstall.exe", false,
     false, false},
    {"ExtensionReplaced", "build/TavelinClient.exe", nullptr, false, false, false},
};
#else
#define APP_ENTRY "usr/share/applications/" TAVELIN_APP_ID ".desktop"

const Layout kLayouts[] = {
    {"BuildFolder", "build/TavelinClient", nullptr, false, false, false},
    {"InstalledUnderAPrefix", "usr/bin/TavelinClient", APP_ENTRY, false, false, true},
    {"InstalledWithAFileBesideStillPerUser", "usr/bin/TavelinClient", APP_ENTRY, true, false, true},
    {"FolderNamedBinWithoutTheEntry", "usr/bin/TavelinClient", nullptr, false, false, false},
    {"EntryOfAnotherProgram", "usr/bin/TavelinClient", "usr/share/applications/other.desktop",
     false, false, false},
    {"ReadOnlyFolderWithoutAFile", "ro/TavelinClient", nullptr, false, true, true},
    {"ReadOnlyFolderWithAFile", "ro/TavelinClient", nullptr, true, true, false},
    {"ExtensionReplaced", "build/TavelinClient.exe", nullptr, false, false, false},
};
#endif

INSTANTIATE_TEST_SUITE_P(Layouts, SettingsPathTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
