// Which rows of the file list are directories.
#include <gtest/gtest.h>

#include <string>

#include "protocol/RowKind.h"

namespace {

TEST(RowKindTest, DirectoryAndFileRows) {
  struct Case {
    std::string row;
    bool directory;
  };
  const Case cases[] = {
      {"..", true},          {"/", true},
      {"/recorded", true},   {"/\x98\x5E\x89\xE6", true},  // "/録画"
      {"C:", true},          {"D:\\TV\\", true},
      {"x:/a:b", true},      {"::", false},  // the first character is the colon
      {"ab:c", false},                       // first colon is the third character
      {"\x83\x65:x", false},                 // a double-byte first character before the colon
      {"../up", false},                      // slashes only after the first character
      {"a/b", false},        {"...", false},
      {".", false},          {" ..", false},  // nothing is trimmed
      {".. ", false},        {"", false},
      {"news.ts", false},    {"\x83\x6A\x83\x85\x81\x5B\x83\x58.ts", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectoryRow(c.row), c.directory) << '"' << c.row << '"';
  }
}

}  // namespace
