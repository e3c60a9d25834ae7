// Splitting a large list reply, beside a plain memchr scan over the same
// bytes that only counts the rows: the scan is the floor any splitter has to
// pay, so the ratio between the two shows what building the rows costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ListText.h"

namespace {

constexpr int kRows = 20000;

// Small deterministic generator so every run splits the same bytes.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_ = 42;
};

// About 1 MiB: file names and titles in ASCII, Japanese titles in
// Shift_JIS, and every 40th row quoted with a form feed and a doubled quote.
std::string MakeList() {
  static const char* const kJapanese[] = {
      "\x83\x65\x83\x58\x83\x67",  // テスト
      "\x92\x6E\x83\x66\x83\x57",  // 地デジ
      "\x95\x5C",                  // 表
      "\x94\xD4\x91\x67",          // 番組
  };
  Lcg rng;
  std::string list;
  list.reserve(1 << 20);
  for (int i = 0; i < kRows; ++i) {
    if (i > 0) list += '\f';
    const uint32_t kind = rng.Below(3);
    const uint32_t length = 8 + rng.Below(90);
    if (i % 40 == 0) {
      list += "\"Quoted \"\"title\"\"\fsecond line ";
      list.append(length / 2, 'q');
      list += '"';
    } else if (kind == 0) {
      std::string row = "Recording_" + std::to_string(rng.Next()) + "_";
      while (row.size() < length) row += static_cast<char>('a' + rng.Below(26));
      list += row + ".ts";
    } else {
      std::string row;
      while (row.size() < length) row += kJapanese[rng.Below(4)];
      list += row;
    }
  }
  return list;
}

const std::string& List() {
  static const std::string list = MakeList();
  return list;
}

void BM_MemchrRowCount(benchmark::State& state) {
  const std::string& list = List();
  for (auto _ : state) {
    const char* p = list.data();
    const char* const end = p + list.size();
    size_t rows = 1;
    while (const void* hit = std::memchr(p, '\f', static_cast<size_t>(end - p))) {
      ++rows;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_MemchrRowCount);

void BM_SplitListText(benchmark::State& state) {
  const std::string& list = List();
  // The rows of an earlier reply stay alive, as the program keeps a list
  // while it reads the next. Without them glibc gives the whole heap back to
  // the kernel after each iteration and the figure measures page faults.
  const TListText earlier = SplitListText(list);
  size_t rows = 0;
  for (auto _ : state) {
    const TListText split = SplitListText(list);
    rows = split.Count();
    benchmark::DoNotOptimize(split[0].data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["bytes"] = static_cast<double>(list.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_SplitListText);

// For comparison: the same rows copied from ready-made views into one heap
// string per row, the form the rows had before they were packed.
void BM_CopyRowsOnly(benchmark::State& state) {
  const std::vector<std::string> split = SplitListText(List()).ToVector();  // also the earlier rows
  const std::vector<std::string_view> views(split.begin(), split.end());
  for (auto _ : state) {
    std::vector<std::string> rows;
    rows.reserve(views.size());
    for (const std::string_view view : views) rows.emplace_back(view);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(List().size()));
}
BENCHMARK(BM_CopyRowsOnly);

void BM_ReplaceLineBreakTags(benchmark::State& state) {
  // Channel lists carry a tag in most rows.
  std::string list;
  for (const char c : List()) {
    if (c == '\f') list += "<br>";
    list += c;
  }
  for (auto _ : state) {
    const std::string out = ReplaceLineBreakTags(list);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_ReplaceLineBreakTags);

}  // namespace

BENCHMARK_MAIN();
