#pragma once

#include <string>
#include <string_view>

// Converts UTF-8 text (a file name, a line of the channel file) to code page
// 932, the client's code page. A character that code page 932 cannot hold,
// and a byte that is not valid UTF-8, become '?': a name is always shown,
// if imperfectly.
[[nodiscard]] std::string Utf8ToCp932(std::string_view utf8);
