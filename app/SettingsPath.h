#pragma once

#include <QString>

// The settings file: the executable's path with ".ini" for its extension.
// Where that folder is not writable and no file exists there yet (an
// installed build), the same name in the per-user configuration folder.
[[nodiscard]] QString SettingsFilePath();
// The rule for one executable path, without the fallback.
[[nodiscard]] QString SettingsPathBeside(const QString& executablePath);
