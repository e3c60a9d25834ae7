#pragma once

#include <string>
#include <string_view>
#include <vector>

// Joins rows into the body of a list reply: rows separated by form feeds; a
// row that holds a form feed or begins with a double quote is sent quoted,
// its own quotes doubled. The client splits such a body back into the same
// rows.
[[nodiscard]] std::string JoinListRows(const std::vector<std::string>& rows);

// Quotes `row` when the client would otherwise split or unquote it.
[[nodiscard]] std::string QuoteRowIfNeeded(std::string_view row);
