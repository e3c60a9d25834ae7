#pragma once

#include <QString>

// The settings file: the executable's path with ".ini" for its extension.
// An installed program (see IsInstalledProgram) keeps the same name in the
// per-user configuration folder instead, and so does one whose folder is not
// writable while no file exists there yet.
[[nodiscard]] QString SettingsFilePath();
// The rule for one executable path and per-user folder, without creating it.
[[nodiscard]] QString SettingsPathFor(const QString& executablePath, const QString& perUserFolder);
// The executable's path with ".ini" for its extension.
[[nodiscard]] QString SettingsPathBeside(const QString& executablePath);
// Whether the executable sits where installing puts it. On Linux that is
// "<prefix>/bin/", with the program's desktop entry in
// "<prefix>/share/applications/"; on Windows a folder with the installer's
// "Uninstall.exe" beside the program. Such a folder is shared by every user
// (and writable for an administrator), so no settings go there.
[[nodiscard]] bool IsInstalledProgram(const QString& executablePath);
