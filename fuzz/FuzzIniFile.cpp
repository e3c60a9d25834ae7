// The settings file reader on arbitrary bytes: what it writes back reads the
// same again, every lookup agrees before and after that round trip, and a
// value written for one key never changes what any other key reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/IniFile.h"

namespace {

// Stops on a broken rule, naming its line.
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "rule broken at %s:%d\n", __FILE__, line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

TIniFile Parsed(const std::string& bytes) {
  TIniFile ini;
  ini.Parse(bytes);
  return ini;
}

// The names the program itself reads and writes, and a few odd ones.
const std::pair<const char*, const char*> kNames[] = {
    {"System", "Host"},       {"System", "Port"},
    {"System", "VLCPath"},    {"System", "VLCPort"},
    {"System", "ActivePage"}, {"System", "UserName"},
    {"Form", "Left"},         {"Form", "Width"},
    {"system", "HOST"},       {"", ""},
    {"\x83\x41", "\x83\x61"}, {"a]b", "k"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1);
  const std::string value = in.ConsumeRandomLengthString(256);
  const int32_t number = in.ConsumeIntegral<int32_t>();
  const std::string file = in.ConsumeRemainingBytesAsString();

  TIniFile ini = Parsed(file);
  const std::string once = ini.Serialize();
  const TIniFile again = Parsed(once);
  Check(again.Serialize() == once);
  for (const auto& [section, key] : kNames) {
    Check(ini.Find(section, key) == again.Find(section, key));
    // Numbers and flags read without fault whatever the text.
    (void)ini.ReadInteger(section, key, -7);
    (void)ini.ReadBool(section, key, true);
  }

  // One write, kept through a round trip, touches that key alone.
  const auto [section, key] = kNames[pick];
  std::vector<std::optional<std::string>> before;
  for (const auto& [s, k] : kNames) before.push_back(ini.Find(s, k));
  ini.WriteString(section, key, value);
  ini.WriteInteger("System", "Port", number);
  const TIniFile written = Parsed(ini.Serialize());
  Check(written.ReadInteger("System", "Port", number == 0 ? 1 : 0) == number);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const auto& [s, k] = kNames[i];
    const TIniFile probe = Parsed("[" + std::string(s) + "]\r\n" + k + "=x\r\n");
    const std::optional<std::string> now = written.Find(s, k);
    if (probe.Find("System", "Port")) continue;  // checked above
    if (probe.Find(section, key)) {
      // The written key: its value is one line, what was written with its
      // line breaks dropped (and stripped as every value is read).
      Check(now.has_value() && now->find_first_of("\r\n") == std::string::npos);
      std::string oneLine;
      for (const char c : value) {
        if (c != '\r' && c != '\n') oneLine += c;
      }
      Check(oneLine.find(*now) != std::string::npos);
    } else {
      Check(now == before[i]);
    }
  }
  return 0;
}
