// Code page 932 at the widget boundary: the same conversions on Linux
// (Qt's codec, through ICU) and on Windows (the system's own).
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "support/Cp932.h"

namespace {

struct Cp932Case {
  const char* name;
  std::string bytes;
  const char16_t* text;
};

const Cp932Case kCases[] = {
    {"Ascii", "File 01.ts", u"File 01.ts"},
    {"Backslash", "C:\\vlc\\vlc.exe", u"C:\\vlc\\vlc.exe"},  // no yen sign here
    {"Hiragana", "\x82\xe6\x82\xa4\x82\xb1\x82\xbb", u"ようこそ"},
    {"Kanji", "\x94\xd4\x91\x67", u"番組"},
    {"KatakanaSecondByteIsAscii", "\x83\x5c\x83\x74\x83\x67", u"ソフト"},
    {"HalfWidthKatakana", "\xb1\xb2\xb3", u"ｱｲｳ"},
    {"NecCircledDigit", "\x87\x40", u"①"},
    {"IbmRomanNumeral", "\xfa\x40", u"ⅰ"},
    {"WaveDash", "\x81\x60", u"～"},
    {"Empty", "", u""},
};

class Cp932Test : public ::testing::TestWithParam<Cp932Case> {};

TEST_P(Cp932Test, ConvertsBothWays) {
  const Cp932Case& c = GetParam();
  const QString text = QString::fromUtf16(c.text);
  EXPECT_EQ(FromCp932(c.bytes), text);
  EXPECT_EQ(ToCp932(text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cp932Test, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
