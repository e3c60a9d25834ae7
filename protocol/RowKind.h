#pragma once

#include <string_view>

// A row of the file list names a directory when it is "..", begins with "/",
// or has its first colon as its second byte (a drive letter). Every other
// row, the empty one included, names a file. The test is on the bytes as
// received: no trimming, no case change.
[[nodiscard]] bool IsDirectoryRow(std::string_view row);
