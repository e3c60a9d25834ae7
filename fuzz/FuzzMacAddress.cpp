// StrToMACAddress against a plain reference written from the rules directly:
// both must accept the same texts with the same bytes and refuse the rest
// with the same error text. The reference walks a NUL-terminated copy the
// way a C string is walked, one byte at a time.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wol/MacAddress.h"

namespace {

bool Blank(unsigned char c) {
  return c >= 1 && c <= ' ';
}

std::vector<std::string> ReferenceSplit(const char* p, char separator) {
  std::vector<std::string> items;
  while (Blank(*p)) ++p;
  while (*p != '\0') {
    std::string item;
    if (*p == '"') {
      ++p;
      while (*p != '\0') {
        if (*p == '"' && p[1] == '"') {
          item += '"';
          p += 2;
        } else if (*p == '"') {
          ++p;
          break;
        } else {
          item += *p++;
        }
      }
    } else {
      while (!Blank(*p) && *p != '\0' && *p != separator) item += *p++;
    }
    items.push_back(item);
    while (Blank(*p)) ++p;
    if (*p == separator) {
      if (p[1] == '\0') items.push_back("");
      ++p;
      while (Blank(*p)) ++p;
    }
  }
  return items;
}

// The bytes, or the error text.
struct Outcome {
  std::optional<TMacAddress> mac;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome Reference(const std::string& text) {
  std::vector<std::string> items = ReferenceSplit(text.c_str(), '-');
  if (items.size() != 6) items = ReferenceSplit(text.c_str(), ':');
  if (items.size() != 6) return {std::nullopt, "StrToMACAddress"};
  TMacAddress mac{};
  for (int i = 0; i < 6; ++i) {
    const std::string& item = items[size_t(i)];
    uint64_t value = 0;
    bool ok = !item.empty();
    for (char c : item) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) ok = false;
      if (ok) value = value * 16 + uint64_t(d);
      if (value > 0xFFFFFFFFu) ok = false;
      if (!ok) break;
    }
    if (!ok) return {std::nullopt, "'$" + item + "' is not a valid integer value"};
    // The value is a 32-bit pattern: from 0x80000000 on it is negative.
    if (value > 255) return {std::nullopt, "StrToMACAddress"};
    mac[size_t(i)] = uint8_t(value);
  }
  return {mac, {}};
}

Outcome Actual(std::string_view text) {
  try {
    return {StrToMACAddress(text), {}};
  } catch (const EMacAddressError& e) {
    return {std::nullopt, e.what()};
  } catch (const EConvertError& e) {
    return {std::nullopt, e.what()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!(Actual(text) == Reference(text))) std::abort();
  return 0;
}
