#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The channels of the three broadcast spaces (0 terrestrial, 1 BS, 2 CS),
// their names in UTF-8 as written; "<br>" in a name breaks its row in two.
using TChannelTable = std::array<std::vector<std::string>, 3>;

// The channels served when no channel file is given.
[[nodiscard]] TChannelTable DefaultChannels();

// Reads a channel file: UTF-8 lines "SPACE NAME" (SPACE 0, 1 or 2, then
// blanks or a tab, then the name up to the line end); empty lines and lines
// starting with '#' are skipped. Channels keep the order of the file within
// their space. On failure gives nothing and sets `error`.
[[nodiscard]] std::optional<TChannelTable> ReadChannelFile(const std::filesystem::path& file,
                                                           std::string& error);
