#include "app/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString SettingsPathBeside(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  const QString suffix = exe.suffix();
  QString path = exe.filePath();
  if (!suffix.isEmpty()) path.chop(suffix.size() + 1);
  return path + ".ini";
}

QString SettingsFilePath() {
  const QString beside = SettingsPathBeside(QCoreApplication::applicationFilePath());
  const QFileInfo folder(QFileInfo(beside).absolutePath());
  if (QFileInfo::exists(beside) || folder.isWritable()) return beside;
  const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(perUser);
  return QDir(perUser).filePath(QFileInfo(beside).fileName());
}
