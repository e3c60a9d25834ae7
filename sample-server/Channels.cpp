/*
 * Supplies the channel table, either built in or parsed line by line from a file, where the first
 * malformed line discards everything read so far and reports its position.
 */
#include "sample-server/Channels.h"

#include <fstream>
#include <string_view>

#include "common/AsciiText.h"

TChannelTable DefaultChannels() {
  return {{
      {"テスト総合<br>東京", "サンプル教育", "デモテレビ", "試験放送４ｃｈ"},
      {"ＢＳテスト１", "ＢＳサンプル<br>ハイビジョン", "ＢＳデモ"},
      {"ＣＳテスト映画", "ＣＳサンプルニュース"},
  }};
}

std::optional<TChannelTable> ReadChannelFile(const std::filesystem::path& file,
                                             std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read the channel file " + file.string();
    return std::nullopt;
  }
  TChannelTable table;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Must precede the tests below, or a leading '#' or space digit would hide behind the mark.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a byte order mark
    const std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == '#') continue;
    const size_t blank = text.find_first_of(" \t");
    const std::string_view space = text.substr(0, blank);
    // A line with no blank, such as "1", gets an empty name and is refused below.
    const std::string_view name =
        blank == std::string_view::npos ? std::string_view() : TrimBlanks(text.substr(blank));
    if (space.size() != 1 || space[0] < '0' || space[0] > '2' || name.empty()) {
      error = file.string() + ":" + std::to_string(number) +
              ": expected a space (0, 1 or 2) and a channel name";
      return std::nullopt;
    }
    // The check above keeps the index within 0 to 2; the name is copied, as its view dies with
    // `line`.
    table[static_cast<size_t>(space[0] - '0')].emplace_back(name);
  }
  return table;
}
