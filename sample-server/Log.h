#pragma once

#include <string_view>

// Writes one line to standard error, with the time in front. Lines from
// different threads never mix.
void LogLine(std::string_view text);
