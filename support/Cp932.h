#pragma once

#include <QString>
#include <string>
#include <string_view>

// The program keeps every text as code page 932 (Shift_JIS) bytes. These two
// convert at the widget boundary only: bytes to show, typed text to keep.
[[nodiscard]] QString FromCp932(std::string_view bytes);
[[nodiscard]] std::string ToCp932(const QString& text);
