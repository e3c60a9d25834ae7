#include "protocol/RowKind.h"

// Classifies a row by its bytes: "C:" passes, "::" fails.
bool IsDirectoryRow(std::string_view row) {
  if (row == "..") return true;
  if (!row.empty() && row.front() == '/') return true;
  return row.find(':') == 1;
}
