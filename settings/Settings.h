#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/IniFile.h"

// The server the program asks until the user names another.
inline constexpr const char* kDefaultHost = "192.168.0.2";
// The server's port until the user names another.
inline constexpr int32_t kDefaultPort = 40001;
// The player's remote-control port until the user names another.
inline constexpr int32_t kDefaultVLCPort = 40005;
// The player port the settings page's port box takes when its second item is
// not a number. Not kDefaultVLCPort: the box has always fallen back to 40002.
inline constexpr int32_t kPortBoxVLCPort = 40002;
// The window's size as designed, until the user resizes it.
inline constexpr int32_t kDefaultWidth = 300;
inline constexpr int32_t kDefaultHeight = 340;

// What lasts between runs, as the settings file's "System" section holds it.
// Texts are code page 932 bytes, kept as the file has them. A member's
// initial value is the setting's default.
struct TSettings {
  std::string host = kDefaultHost;
  int32_t port = kDefaultPort;
  int32_t vlcPort = kDefaultVLCPort;
  std::string vlcPath;
  int32_t quality = 0;     // index into the server's quality list
  int32_t activePage = 0;  // the page shown last, -1 for none
  std::string username;
  // A "Password" entry older files still hold; none when the file has none.
  // The password belongs in the credential store: SaveSettings never writes
  // it, and RemoveLegacyPassword drops the entry once the store has it.
  std::optional<std::string> legacyPassword;
  std::string macAddress;  // the Wake-on-LAN target, as the user typed it
  bool broadcast = true;   // Wake-on-LAN to the broadcast address
  int32_t width = kDefaultWidth;
  int32_t height = kDefaultHeight;
  std::string wolPort;  // the Wake-on-LAN port, as the user typed it

  bool operator==(const TSettings&) const = default;
};

// The settings `ini` holds; a missing or unreadable entry gives the default.
[[nodiscard]] TSettings LoadSettings(const TIniFile& ini);
// Writes every setting but the password into `ini`, each entry in place where
// the file has it, new ones after the others. Every other entry and section
// is left as it is.
void SaveSettings(const TSettings& settings, TIniFile& ini);
// Whether `ini` holds the legacy "Password" entry, and its removal.
[[nodiscard]] bool HasLegacyPassword(const TIniFile& ini);
void RemoveLegacyPassword(TIniFile& ini);

// How the window's lists are shown, as the settings file's "View" section
// holds it, apart from the server's "System" section.
struct TViewSettings {
  // The File page's order: 0 the server's, 1 by name, 2 by length. A value
  // out of range reads as 0.
  int32_t fileOrder = 0;

  bool operator==(const TViewSettings&) const = default;
};

[[nodiscard]] TViewSettings LoadViewSettings(const TIniFile& ini);
// Writes the view settings into `ini`; an entry at its default is written
// only where the file has it already, so a file that never had one stays
// as it was.
void SaveViewSettings(const TViewSettings& settings, TIniFile& ini);
