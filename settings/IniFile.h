#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

// The settings file model: sections of "key=value" lines, kept as bytes.
// Names match without regard to ASCII letter case and the last occurrence
// wins; lines the program does not know survive a read and write.
class TIniFile {
 public:
  // Replaces the content with the file text `bytes` (CR LF, lone CR or LF).
  void Parse(std::string_view bytes);
  // The whole file as written: CR LF line ends, an empty line after each section.
  [[nodiscard]] std::string Serialize() const;

  [[nodiscard]] std::optional<std::string> Find(std::string_view section,
                                                std::string_view key) const;
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view def) const;
  [[nodiscard]] int32_t ReadInteger(std::string_view section, std::string_view key,
                                    int32_t def) const;
  [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets an entry. Line breaks (CR, LF) in the names or the value are
  // dropped: every entry stays one line of the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;  // "key=value" entries and other kept lines
  };
  // The last section of that name: the one lookup reads and setting writes.
  [[nodiscard]] Section* FindSection(std::string_view section);
  [[nodiscard]] const Section* FindSection(std::string_view section) const;
  // The last entry line of `key` in `section`, the one lookup uses; null when none.
  [[nodiscard]] static std::string* LastEntry(Section& section, std::string_view key);

  std::vector<Section> sections_;
};

// Reads the file whole into `ini`. A missing file reads as empty and is no
// error; after a failure `ini` is empty, so every lookup gives its default.
TResult<void> LoadIniFile(const std::string& path, TIniFile& ini);
// Writes the file whole: into a new temporary file in the same folder, then
// renamed over the old one, so a failed write leaves the old file intact.
// Where no temporary file can be made there, the file is written in place,
// the room for it reserved first: a write that cannot fit leaves the old
// file as it was. A symbolic link at `path` is followed: the file it names
// is the one replaced.
TResult<void> SaveIniFile(const std::string& path, const TIniFile& ini);
