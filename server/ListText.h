#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a list reply into rows. Rows are separated by `separator` (a form
// feed in server replies, a comma in the port box); a row that starts with a
// double quote is quoted, with doubled quotes standing for one; a NUL byte
// ends the list; empty rows count and an empty text has no rows.
[[nodiscard]] std::vector<std::string> SplitListText(std::string_view text,
                                                     char separator = '\f');

// Replaces every "<br>" (either letter in either case) by CR LF, left to right.
[[nodiscard]] std::string ReplaceLineBreakTags(std::string_view text);
