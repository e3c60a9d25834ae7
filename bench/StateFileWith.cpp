/*
 * Fills a TWatchState through RecordStop, first from the list's rows and then with invented
 * recordings, until it holds enough entries, and writes it out as JSON.
 */
#include "bench/StateFileWith.h"

#include <fstream>

#include "resume/WatchState.h"
#include "watch/WatchStateFile.h"

void WriteStateFileWith(const std::filesystem::path& folder, const std::string& server,
                        const std::string& listBody, int entries) {
  constexpr int32_t kLength = 1800;
  TWatchState state;
  int64_t now = 1767225600;
  const auto add = [&](std::vector<std::string> folders, std::string name) {
    const int n = static_cast<int>(state.Size());
    // Entries 0, 4, 8 and so on stop at the full length, the others from 60 to 1559: entry 1 stops
    // at 97.
    const int32_t position = n % 4 == 0 ? kLength : 60 + (n * 37) % 1500;
    (void)state.RecordStop({server, std::move(folders), std::move(name), kLength}, position, ++now);
  };
  for (size_t begin = 0; begin < listBody.size() && int(state.Size()) < entries;) {
    size_t end = listBody.find('\f', begin);
    if (end == std::string::npos) end = listBody.size();
    add({}, listBody.substr(begin, end - begin));
    // Steps over the separator; after the last row this passes the end and stops the loop.
    begin = end + 1;
  }
  for (int i = 0; int(state.Size()) < entries; ++i) {
    add({"/elsewhere", "/" + std::to_string(i % 50)}, "other " + std::to_string(i) + ".ts");
  }
  const QByteArray json = TWatchStateFile::ToJson(state);
  std::ofstream(folder / "TavelinClient-state.json", std::ios::binary)
      .write(json.constData(), json.size());
}
