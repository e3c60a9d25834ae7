#include "app/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The name of the desktop entry that installing puts beside the program.
constexpr const char* kDesktopEntry = TAVELIN_APP_ID ".desktop";

}  // namespace

QString SettingsPathBeside(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  const QString suffix = exe.suffix();
  QString path = exe.filePath();
  if (!suffix.isEmpty()) path.chop(suffix.size() + 1);
  return path + ".ini";
}

bool IsInstalledProgram(const QString& executablePath) {
  const QDir folder = QFileInfo(executablePath).absoluteDir();
  if (folder.dirName() != "bin") return false;
  return QFileInfo::exists(
      folder.absoluteFilePath(QStringLiteral("../share/applications/") + kDesktopEntry));
}

QString SettingsPathFor(const QString& executablePath, const QString& perUserFolder) {
  const QString beside = SettingsPathBeside(executablePath);
  if (!IsInstalledProgram(executablePath)) {
    const QFileInfo folder(QFileInfo(beside).absolutePath());
    if (QFileInfo::exists(beside) || folder.isWritable()) return beside;
  }
  return QDir(perUserFolder).filePath(QFileInfo(beside).fileName());
}

QString SettingsFilePath() {
  const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  const QString exe = QCoreApplication::applicationFilePath();
  const QString path = SettingsPathFor(exe, perUser);
  if (path != SettingsPathBeside(exe)) QDir().mkpath(perUser);
  return path;
}
