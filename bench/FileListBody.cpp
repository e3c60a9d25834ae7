/*
 * Builds a made-up list reply from a small random generator. Each row draws its length first, is
 * filled with words until long enough, then cut and given its extension. All draws share one
 * generator, so adding or reordering one changes what follows.
 */
#include "bench/FileListBody.h"

#include <cstdint>

namespace {

// A linear congruential generator: cheap, and the same sequence everywhere.
class TLcg {
 public:
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the upper bits, as the low bits of such a generator repeat after few steps.
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_ = 7;
};

}  // namespace

std::string FileListBody(int rows) {
  static const char* const kJapanese[] = {
      "\x83\x65\x83\x58\x83\x67",          // テスト
      "\x92\x6E\x83\x66\x83\x57",          // 地デジ
      "\x94\xD4\x91\x67",                  // 番組
      "\x83\x6A\x83\x85\x81\x5B\x83\x58",  // ニュース
      "\x81\x79\x8D\xC4\x81\x7A",          // 【再】
  };
  static const char* const kWords[] = {"News", "Drama", "Anime", "Movie", "Sports", "_"};
  TLcg rng;
  std::string body;
  for (int i = 0; i < rows; ++i) {
    if (i > 0) body += '\f';
    const size_t length = 20 + rng.Below(41);
    std::string row = "2024" + std::to_string(1010 + rng.Below(2000)) + "_";
    const bool japanese = rng.Below(2) == 0;
    while (row.size() + 3 < length) {
      row += japanese && rng.Below(3) != 0 ? kJapanese[rng.Below(5)] : kWords[rng.Below(6)];
    }
    // For a length of 20 the name is cut to 17 bytes, and ".ts" brings it back to 20.
    row.resize(length - 3);
    // Never leave half a double-byte character before the extension.
    if (japanese && (static_cast<unsigned char>(row.back()) & 0x80)) row.back() = '_';
    body += row + ".ts";
  }
  return body;
}
