#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sample-server/Limits.h"

struct TOptions {
  std::filesystem::path root;
  std::string listenHost = "127.0.0.1";
  uint16_t listenPort = 40001;
  std::optional<std::filesystem::path> channels;
  std::chrono::milliseconds readyAfter{2000};
  std::string user;
  std::string password;
  TLimits limits;
  bool help = false;
};

// Reads the command line (without the program name). The user name and the
// password fall back to TAVELIN_SAMPLE_USER and TAVELIN_SAMPLE_PASSWORD; each
// limit is taken from its environment variable unless given as an option.
// On a mistake gives nothing and sets `error`.
[[nodiscard]] std::optional<TOptions> ParseOptions(const std::vector<std::string>& args,
                                                   std::string& error);

[[nodiscard]] std::string UsageText();
