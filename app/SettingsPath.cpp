/*
 * Chooses the settings file's place from what is on disk at the call. SettingsFilePath supplies
 * the real paths to SettingsPathFor, which weighs the two places without creating anything; the
 * folder is made afterwards.
 */
#include "app/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// What installing puts where only an installed program has it.
#ifdef Q_OS_WIN
constexpr const char* kUninstaller = "Uninstall.exe";
#else
constexpr const char* kDesktopEntry = TAVELIN_APP_ID ".desktop";
#endif

}  // namespace

QString SettingsPathBeside(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  const QString suffix = exe.suffix();
  QString path = exe.filePath();
  // The extra one is the dot: "client.exe" loses four characters and becomes "client.ini"; a name
  // without a suffix just gains ".ini".
  if (!suffix.isEmpty()) path.chop(suffix.size() + 1);
  return path + ".ini";
}

bool IsInstalledProgram(const QString& executablePath) {
  const QDir folder = QFileInfo(executablePath).absoluteDir();
#ifdef Q_OS_WIN
  return QFileInfo::exists(folder.absoluteFilePath(kUninstaller));
#else
  if (folder.dirName() != "bin") return false;
  return QFileInfo::exists(
      folder.absoluteFilePath(QStringLiteral("../share/applications/") + kDesktopEntry));
#endif
}

QString SettingsPathFor(const QString& executablePath, const QString& perUserFolder) {
  const QString beside = SettingsPathBeside(executablePath);
  if (!IsInstalledProgram(executablePath)) {
    const QFileInfo folder(QFileInfo(beside).absolutePath());
    // A file that already exists here stays in use even where the folder is read-only.
    if (QFileInfo::exists(beside) || folder.isWritable()) return beside;
  }
  return QDir(perUserFolder).filePath(QFileInfo(beside).fileName());
}

QString SettingsFilePath() {
  const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  const QString exe = QCoreApplication::applicationFilePath();
  const QString path = SettingsPathFor(exe, perUser);
  // Only the per-user choice needs its folder made; a file beside the program leaves no empty one
  // behind.
  if (path != SettingsPathBeside(exe)) QDir().mkpath(perUser);
  return path;
}
