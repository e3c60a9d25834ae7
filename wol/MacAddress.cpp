#include "wol/MacAddress.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/IntFromText.h"

namespace {

constexpr char kQuote = '"';

// Bytes 1 to 32: the blank and the control bytes. Outside quotes they end an
// item and are skipped wherever they stand.
[[nodiscard]] bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

[[nodiscard]] bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the quoted item whose opening quote is at `pos`: up to the next quote
// that is not doubled, with a doubled quote standing for one. An item whose
// closing quote never comes takes the rest of the text. Returns the position
// after the closing quote.
size_t ReadQuotedItem(std::string_view text, size_t pos, std::string& item) {
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        item += kQuote;
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    item += text[pos++];
  }
  return pos;
}

// Splits the way a delimited string list does when blanks are not strict
// delimiters: blanks and `separator` end items, a separator after nothing but
// blanks gives an empty item, and a separator as the very last byte gives an
// empty last item.
std::vector<std::string> SplitItems(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  while (pos < text.size()) {
    std::string item;
    if (text[pos] == kQuote) {
      pos = ReadQuotedItem(text, pos, item);
    } else {
      const size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != separator) ++pos;
      item.assign(text.substr(start, pos - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (pos < text.size() && text[pos] == separator) {
      if (pos + 1 == text.size()) items.emplace_back();
      ++pos;
      skipBlanks();
    }
  }
  return items;
}

// One group, read as the hexadecimal number "$" + item. Only hexadecimal
// digits are allowed; leading zeros are free as long as the value fits in
// 32 bits, and the 32-bit pattern then has to lie in 0..255.
uint8_t GroupValue(const std::string& item) {
  const std::string number = "$" + item;
  bool digitsOnly = !item.empty();
  for (char c : item) digitsOnly = digitsOnly && IsHexDigit(c);
  const size_t firstSignificant = item.find_first_not_of('0');
  const size_t significant =
      firstSignificant == std::string::npos ? 0 : item.size() - firstSignificant;
  if (!digitsOnly || significant > 8) {
    throw EConvertError("'" + number + "' is not a valid integer value");
  }
  // Only digits and at most 32 bits: the fallback cannot be taken.
  const int32_t value = IntFromText(number, -1);
  if (value < 0 || value > 255) throw EMacAddressError();
  return static_cast<uint8_t>(value);
}

}  // namespace

TMacAddress StrToMACAddress(std::string_view text) {
  // The text is read like a C string: a NUL byte ends it.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> items = SplitItems(text, '-');
  if (items.size() != 6) {
    items = SplitItems(text, ':');
    if (items.size() != 6) throw EMacAddressError();
  }
  TMacAddress mac{};
  for (size_t i = 0; i < mac.size(); ++i) mac[i] = GroupValue(items[i]);
  return mac;
}
