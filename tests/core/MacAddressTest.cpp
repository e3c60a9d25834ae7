/*
 * Runs StrToMACAddress over two tables of texts, one it must accept and one it must refuse. A
 * single parameterized test body serves both: a case that holds an address is compared with the
 * parsed result, and a case without one must end in an exception. The expected error text does
 * double duty, since it also tells which of the two exception types is due. The tables pin the
 * splitting rules as well, such as blanks, quotes, repeated separators and a NUL inside the text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "wol/MacAddress.h"

namespace {

// Six different values, so a result with bytes swapped or shifted does not compare equal.
constexpr TMacAddress k001122334455{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

struct MacCase {
  const char* name;
  std::string text;
  std::optional<TMacAddress> mac;  // nothing: the text is refused
  // "StrToMACAddress" here calls for EMacAddressError; other text calls for EConvertError with
  // exactly that message.
  std::string error = {};          // the error's text when refused
};

// A refusal for a wrong number of groups or a value above 255.
MacCase Refused(const char* name, std::string text) {
  return {name, std::move(text), std::nullopt, "StrToMACAddress"};
}
// A refusal because a group is no hexadecimal number.
MacCase NotHex(const char* name, std::string text, const std::string& group) {
  // The group appears as it was split off, behind an added '$'. The group "$00" therefore yields
  // "'$$00' is not a valid integer value", and an empty group yields "'$'" at the start.
  return {name, std::move(text), std::nullopt, "'$" + group + "' is not a valid integer value"};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MacCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const MacCase& c, std::ostream* os) {
  *os << c.name;
}

class MacAddressTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacAddressTest, ParsesOrRefusesWithItsErrorText) {
  const MacCase& c = GetParam();
  if (c.mac) {
    EXPECT_EQ(StrToMACAddress(c.text), *c.mac);
    return;
  }
  try {
    (void)StrToMACAddress(c.text);
    // Reached when nothing was thrown. An exception of a type not caught below leaves the body,
    // and GoogleTest reports that as a failure too.
    ADD_FAILURE() << "accepted";
  } catch (const EMacAddressError& e) {
    // Catches the wrong kind of refusal: for "00-11-22-33-44-5G" the case expects the conversion
    // text, so arriving in this handler fails.
    EXPECT_EQ(c.error, "StrToMACAddress") << "refused for its groups, not as a conversion";
    EXPECT_STREQ(e.what(), "StrToMACAddress");
  } catch (const EConvertError& e) {
    // One side is a std::string, so this compares contents; the check above has two C strings and
    // needs EXPECT_STREQ for that.
    EXPECT_EQ(e.what(), c.error);
  }
}

// GoogleTest accepts only letters and digits in these names, and they must be unique within one
// instantiation.
std::string CaseName(const ::testing::TestParamInfo<MacCase>& info) {
  return info.param.name;
}

// The text with a NUL is built with its length, 17 + 1 + 3 = 21, because a plain C string would
// end at the NUL and never carry "-66". The control bytes sit in separate literals since a hex
// escape swallows the digits after it: "\x01" followed by 33 would read as one escape.
const MacCase kAccepted[] = {
    {"Hyphens", "00-11-22-33-44-55", k001122334455},
    {"Colons", "00:11:22:33:44:55", k001122334455},
    {"Blanks", "00 11 22 33 44 55", k001122334455},
    {"BlanksAroundHyphens", "00 - 11 - 22 - 33 - 44 - 55", k001122334455},
    {"BlanksAroundColons", "00 : 11 : 22 : 33 : 44 : 55", k001122334455},
    {"SingleDigits", "0-1-2-3-4-5", TMacAddress{0, 1, 2, 3, 4, 5}},
    {"EitherLetterCase", "aa-BB-cc-DD-ee-FF", TMacAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
    {"BlankInPlaceOfOneHyphen", "00-11-22 33-44-55", k001122334455},
    {"BlankInPlaceOfOneColon", "00:11:22 33:44:55", k001122334455},
    {"LeadingAndTrailingBlanks", "   00-11-22-33-44-55  ", k001122334455},
    {"LeadingAndTrailingBlanksWithColons", " 00:11:22:33:44:55 ", k001122334455},
    {"LineEndAtTheEnd", "00-11-22-33-44-55\r\n", k001122334455},
    {"ControlBytesSeparate",
     "\t00\t11\n22\x01"
     "33\x1F"
     "44 55",
     k001122334455},
    {"RunsOfBlanks", "00  11 \t 22-  33 -44   55", k001122334455},
    {"LeadingZerosAreFree", "000000000FF-1-2-3-4-5", TMacAddress{0xFF, 1, 2, 3, 4, 5}},
    {"QuotedGroups", "\"00\"-\"11\"-22-33-44-\"55\"", k001122334455},
    {"BytesAfterAClosingQuoteAreAGroupOfTheirOwn", "\"00\"11-22-33-44-55", k001122334455},
    {"UnclosedQuoteTakesTheRest", "00-11-22-33-44-\"55", k001122334455},
    {"SeparatorFollowedByBlanksAtTheEnd", "00-11-22-33-44-55- ", k001122334455},
    {"NulEndsTheText", std::string("00-11-22-33-44-55\0-66", 21), k001122334455},
};
INSTANTIATE_TEST_SUITE_P(Accepted, MacAddressTest, ::testing::ValuesIn(kAccepted), CaseName);

// The kind of refusal follows from the split. "00-11-22-33-44-" has an empty sixth group, which
// fails as a number, while a hyphen after six groups makes seven and fails by count. Likewise 100
// is 256 and FFFFFFFF still fits 32 bits, so both convert and fail by range, but 100000000 does
// not convert at all. The literal after "\0" is split because an octal escape would take the
// following zeros; its length is 1 + 17 = 18.
const MacCase kRefused[] = {
    Refused("FiveGroups", "00-11-22-33-44"),
    Refused("SevenGroups", "00-11-22-33-44-55-66"),
    Refused("SevenColonGroups", "00:11:22:33:44:55:66"),
    Refused("NoSeparator", "001122334455"),
    Refused("HyphensAndColonsMixed", "00-11-22:33:44:55"),
    Refused("GroupOf100", "00-11-22-33-44-100"),
    Refused("GroupOf32BitsAllOnes", "00-11-22-33-44-FFFFFFFF"),
    NotHex("LetterBeyondF", "00-11-22-33-44-5G", "5G"),
    NotHex("ZeroXPrefix", "0x00-11-22-33-44-55", "0x00"),
    NotHex("DollarPrefix", "$00-11-22-33-44-55", "$00"),
    NotHex("Sign", "+1:2:3:4:5:6", "+1"),
    NotHex("MinusSign", "-1:2:3:4:5:6", "-1"),
    NotHex("MoreThan32Bits", "100000000-1-2-3-4-5", "100000000"),
    Refused("HyphenAsLastCharacterAfterSixGroups", "00-11-22-33-44-55-"),
    Refused("ColonAsLastCharacterAfterSixGroups", "00:11:22:33:44:55:"),
    NotHex("HyphenAsLastCharacterAfterFiveGroups", "00-11-22-33-44-", ""),
    NotHex("ColonAsLastCharacterAfterFiveGroups", "00:11:22:33:44:", ""),
    NotHex("HyphenAsFirstCharacter", "-00-11-22-33-44", ""),
    Refused("TwoHyphensInARowAmongSixGroups", "00--11-22-33-44-55"),
    NotHex("TwoHyphensInARowAmongFiveGroups", "00--11-22-33-44", ""),
    NotHex("TwoColonsWithABlankBetween", "00: :11:22:33:44", ""),
    Refused("Empty", ""),
    Refused("BlanksOnly", "  \t "),
    Refused("NulFirst", std::string("\0"
                                    "00-11-22-33-44-55",
                                    18)),
    NotHex("QuotedGroupHoldingASeparator", "\"00-11\"-22-33-44-55-66", "00-11"),
    NotHex("QuotedGroupHoldingABlank", "\" 00\"-11-22-33-44-55", " 00"),
    NotHex("DoubledQuoteInsideQuotes", "\"0\"\"1\"-11-22-33-44-55", "0\"1"),
    NotHex("QuoteInsideAnUnquotedGroup", "0\"1-11-22-33-44-55", "0\"1"),
    NotHex("EmptyQuotedGroup", "\"\"-11-22-33-44-55", ""),
    // Blanks split first, with no hyphen in sight: six items, one of them ":".
    NotHex("BlanksAroundSomeColons", "00 : 11 :22: 33:44 :55", ":"),
    NotHex("DeleteByteIsNoBlank", "00-11-22-33-44-55\x7F", "55\x7F"),
    NotHex("HyphensAreTriedFirst", "00:11-22-33-44-55-66", "00:11"),
    NotHex("ColonsWhenHyphensGiveOtherThanSix", "0-1:2:3:4:5:6", "0-1"),
    NotHex("DoubleByteCharacter", "\x82\x60-11-22-33-44-55", "\x82\x60"),
};
INSTANTIATE_TEST_SUITE_P(Refused, MacAddressTest, ::testing::ValuesIn(kRefused), CaseName);

}  // namespace
