#pragma once

#include <string>

// A File list reply body for the benchmarks: `rows` recording names of 20 to
// 60 bytes, about half of them with Shift_JIS titles, separated by form feeds.
// The same rows every time (a fixed seed), so runs can be compared.
[[nodiscard]] std::string FileListBody(int rows);
