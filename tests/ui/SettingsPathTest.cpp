// Where the settings file goes: beside the program in a folder of its own
// (a build), in the per-user folder for an installed program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/SettingsPath.h"

namespace {

struct Layout {
  const char* name;
  const char* exe;           // relative to a scratch folder
  const char* desktopEntry;  // created when set
  bool iniBeside;            // a settings file exists beside the program
  bool readOnlyFolder;       // the program's folder is not writable
  bool perUser;              // the expected choice
};

// Test names and failure messages show a layout by its name.
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class SettingsPathTest : public ::testing::TestWithParam<Layout> {};

TEST_P(SettingsPathTest, ChoosesTheFolder) {
  const Layout& c = GetParam();
  if (c.readOnlyFolder && ::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString exe = scratch.filePath(c.exe);
  const QString folder = QFileInfo(exe).absolutePath();
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile(exe).open(QIODevice::WriteOnly);
  if (c.desktopEntry) {
    const QString entry = scratch.filePath(c.desktopEntry);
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

INSTANTIATE_TEST_SUITE_P(Layouts, SettingsPathTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
