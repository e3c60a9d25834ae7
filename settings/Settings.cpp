/*
 * Maps the two settings structs to and from entries of an in-memory TIniFile; disk access is left
 * to LoadIniFile and SaveIniFile. Each load takes its fallbacks from a default-constructed struct,
 * so the member initialisers are the one source of defaults. The legacy password goes one way:
 * LoadSettings reads it, SaveSettings passes over it, and RemoveLegacyPassword takes it out.
 */
#include "settings/Settings.h"

namespace {

constexpr const char* kSection = "System";
constexpr const char* kPasswordKey = "Password";
constexpr const char* kViewSection = "View";
constexpr const char* kFileOrderKey = "FileOrder";
// The File page's orders: the server's, by name, by length.
constexpr int32_t kFileOrders = 3;

}  // namespace

TSettings LoadSettings(const TIniFile& ini) {
  const TSettings defaults;
  TSettings s;
  s.host = ini.ReadString(kSection, "Host", defaults.host);
  s.port = ini.ReadInteger(kSection, "Port", defaults.port);
  s.vlcPort = ini.ReadInteger(kSection, "VLCPort", defaults.vlcPort);
  s.vlcPath = ini.ReadString(kSection, "VLCPath", defaults.vlcPath);
  s.quality = ini.ReadInteger(kSection, "Quality", defaults.quality);
  s.activePage = ini.ReadInteger(kSection, "ActivePage", defaults.activePage);
  s.username = ini.ReadString(kSection, "Username", defaults.username);
  // Find instead of ReadString: a missing entry stays nullopt and is not turned into a default
  // text.
  s.legacyPassword = ini.Find(kSection, kPasswordKey);
  s.macAddress = ini.ReadString(kSection, "MACAddress", defaults.macAddress);
  s.broadcast = ini.ReadBool(kSection, "Broadcast", defaults.broadcast);
  s.width = ini.ReadInteger(kSection, "Width", defaults.width);
  s.height = ini.ReadInteger(kSection, "Height", defaults.height);
  s.wolPort = ini.ReadString(kSection, "WOLPort", defaults.wolPort);
  return s;
}

void SaveSettings(const TSettings& s, TIniFile& ini) {
  // New entries go in this order, the order the file has always had.
  ini.WriteString(kSection, "Host", s.host);
  ini.WriteInteger(kSection, "Port", s.port);
  ini.WriteInteger(kSection, "VLCPort", s.vlcPort);
  ini.WriteString(kSection, "VLCPath", s.vlcPath);
  ini.WriteInteger(kSection, "Quality", s.quality);
  ini.WriteInteger(kSection, "ActivePage", s.activePage);
  ini.WriteString(kSection, "Username", s.username);
  ini.WriteString(kSection, "MACAddress", s.macAddress);
  ini.WriteBool(kSection, "Broadcast", s.broadcast);
  ini.WriteInteger(kSection, "Width", s.width);
  ini.WriteInteger(kSection, "Height", s.height);
  ini.WriteString(kSection, "WOLPort", s.wolPort);
}

bool HasLegacyPassword(const TIniFile& ini) {
  return ini.Find(kSection, kPasswordKey).has_value();
}

void RemoveLegacyPassword(TIniFile& ini) {
  ini.DeleteKey(kSection, kPasswordKey);
}

TViewSettings LoadViewSettings(const TIniFile& ini) {
  TViewSettings s;
  const int32_t order = ini.ReadInteger(kViewSection, kFileOrderKey, s.fileOrder);
  // A number out of range leaves the default in place: 2 is taken, while 3 and -1 both give 0.
  if (order >= 0 && order < kFileOrders) s.fileOrder = order;
  return s;
}

void SaveViewSettings(const TViewSettings& s, TIniFile& ini) {
  const TViewSettings defaults;
  // At the default order 0, a file without the entry gets none, but a file holding 2 is set back
  // to 0. Testing the value alone would leave that 2 to be read at the next load.
  if (s.fileOrder != defaults.fileOrder || ini.Find(kViewSection, kFileOrderKey)) {
    ini.WriteInteger(kViewSection, kFileOrderKey, s.fileOrder);
  }
}
