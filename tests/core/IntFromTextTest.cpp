/*
 * Tables of texts that fix what IntFromText accepts and what makes it return the caller's
 * fallback. All three tables run through the same test body, which expects either the listed value
 * or, where none is listed, the fallback itself. Together they describe the form: leading spaces,
 * at most one sign, then decimal digits, or "$", "x" or "0x" with hex digits, and nothing after
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/IntFromText.h"

namespace {

struct IntCase {
  std::string text;
  std::optional<int32_t> value;  // nothing: the text is no integer
};

// GoogleTest prints failing cases with this. Going through unsigned char keeps bytes from 80 hex
// up from turning negative, so they are escaped: 82 50 prints as "\x82P".
std::ostream& operator<<(std::ostream& os, const IntCase& c) {
  os << '"';
  for (unsigned char ch : c.text) {
    if (ch < 0x20 || ch >= 0x7F) {
      os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
    } else {
      os << ch;
    }
  }
  return os << '"';
}

class IntFromTextTest : public ::testing::TestWithParam<IntCase> {};

// Two different fallbacks show whether the fallback was taken, even where a
// parsed value would happen to equal one of them.
TEST_P(IntFromTextTest, ReadsValueOrGivesFallback) {
  const IntCase& c = GetParam();
  for (const int32_t fallback : {int32_t{7}, int32_t{-99}}) {
    EXPECT_EQ(IntFromText(c.text, fallback), c.value.value_or(fallback)) << "fallback " << fallback;
  }
}

// Leading zeros do not count towards the range, so a long text can still be in range. -2147483648
// is accepted although its digits without the sign would be too large.
const IntCase kDecimal[] = {
    {"0", 0},
    {"7", 7},
    {"-99", -99},
    {"+7", 7},
    {"-0", 0},
    {"+0", 0},
    {"40001", 40001},
    {"   42", 42},
    {" -42", -42},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"+2147483647", INT32_MAX},
    {"0000000000000000000002147483647", INT32_MAX},
    {"-000000000000000000002147483648", INT32_MIN},
};
INSTANTIATE_TEST_SUITE_P(Decimal, IntFromTextTest, ::testing::ValuesIn(kDecimal));

// Hex digits fill a 32-bit pattern that is then read as signed, so 0xFFFFFFFF is -1. A minus sign
// negates that result: -0xFFFFFFFF gives 1, and -$80000000 wraps back to INT32_MIN.
const IntCase kHexadecimal[] = {
    {"$9C41", 40001},
    {"x9c41", 40001},
    {"X9C41", 40001},
    {"0x9C41", 40001},
    {"0X9c41", 40001},
    {"0xaBcDeF", 0xABCDEF},
    {"$0", 0},
    {"0x0", 0},
    {"0x7FFFFFFF", INT32_MAX},
    {"0x80000000", INT32_MIN},
    {"0xFFFFFFFF", -1},
    {"$fffffffe", -2},
    {"0x0000000001", 1},
    {"$0000000000000000000000000000FFFFFFFF", -1},
    {"  0x10", 16},
    {"+$10", 16},
    {"-0x10", -16},
    {"-X1f", -31},
    {"-0xFFFFFFFF", 1},
    {"-$80000000", INT32_MIN},
    {"-0x7FFFFFFF", -INT32_MAX},
};
INSTANTIATE_TEST_SUITE_P(Hexadecimal, IntFromTextTest, ::testing::ValuesIn(kHexadecimal));

// Spaces may lead but not follow, and a tab is refused even in front. Hex fails once it needs more
// than 32 bits, as 0x100000000 does. The prefix takes exactly one zero, so "00x1" is refused, and
// "ff" fails for want of a prefix.
const IntCase kNoInteger[] = {
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"  -", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"X", std::nullopt},
    {"0x", std::nullopt},
    {"0X", std::nullopt},
    {"-0x", std::nullopt},
    {"+$", std::nullopt},
    // out of range
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999999999", std::nullopt},
    {"-99999999999999999999999999", std::nullopt},
    {"0x100000000", std::nullopt},
    {"$FFFFFFFFF", std::nullopt},
    {"-0x100000000", std::nullopt},
    {"0xFFFFFFFFFFFFFFFFFFFFFFFF", std::nullopt},
    // characters that do not belong
    {"12 ", std::nullopt},
    {"12\t", std::nullopt},
    {"\t12", std::nullopt},
    {"0x10 ", std::nullopt},
    {"1 2", std::nullopt},
    {"- 1", std::nullopt},
    {"+-1", std::nullopt},
    {"--1", std::nullopt},
    {"0x-1", std::nullopt},
    {"0x+1", std::nullopt},
    {"x 1", std::nullopt},
    {"$$1", std::nullopt},
    {"0x0x1", std::nullopt},
    {"00x1", std::nullopt},
    {"0xG", std::nullopt},
    {"12a", std::nullopt},
    {"ff", std::nullopt},
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
    {"0b101", std::nullopt},
    {"abc", std::nullopt},
    {"yes", std::nullopt},
    {std::string("12\0", 3), std::nullopt},
    {std::string("\0"
                 "12",
                 3),
     std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // a full-width digit
    {"\x82\x50", std::nullopt},      // the same in code page 932
};
INSTANTIATE_TEST_SUITE_P(NoInteger, IntFromTextTest, ::testing::ValuesIn(kNoInteger));

}  // namespace
