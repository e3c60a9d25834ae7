#pragma once

#include <QFont>

// The window's font: "Meiryo UI" at 12 pixels where it is installed, else
// the system's Japanese-capable UI font at the same size.
[[nodiscard]] QFont MainFormFont();
