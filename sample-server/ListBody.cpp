/*
 * Builds a list body by appending the rows in order, each quoted only where needed, with form
 * feeds between rows and none at the end.
 */
#include "sample-server/ListBody.h"

std::string QuoteRowIfNeeded(std::string_view row) {
  const bool needsQuotes =
      (!row.empty() && row.front() == '"') || row.find('\f') != std::string_view::npos;
  if (!needsQuotes) return std::string(row);
  std::string quoted = "\"";
  for (const char c : row) {
    // The row "a, with its leading quote, becomes """a".
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string JoinListRows(const std::vector<std::string>& rows) {
  std::string body;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) body.push_back('\f');
    body += QuoteRowIfNeeded(rows[i]);
  }
  return body;
}
