/*
 * Pins down how TIniFile reads, changes and writes INI text, mostly through tables of cases. Input
 * bytes go through Parsed into an object; the tests then query it with Find or the typed Read
 * methods, or change it first, and compare what Serialize returns with literal text. Inputs mix
 * line ends, but expected output ends lines with CRLF and closes each section with a blank line,
 * so that layout is part of what is tested. The garbage tests rest on one property: serialized
 * text comes back unchanged after another parse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "settings/IniFile.h"

namespace {

// Callers pass temporary strings and go on using the result after those are gone, so TIniFile has
// to keep its own copy of the bytes it needs.
TIniFile Parsed(std::string_view bytes) {
  TIniFile ini;
  ini.Parse(bytes);
  return ini;
}

// --- Lookup ----------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  // std::nullopt means there is no such entry; an empty string means the key is there with nothing
  // after its "=".
  std::optional<std::string> value;
};

class IniFileLookupTest : public ::testing::TestWithParam<LookupCase> {};

// The section is picked first, the last one whose name matches, and then the last matching key
// inside it. With "[S] k=1 [S] j=2" the second section is chosen and has no k, so the result is
// nothing, not "1".
TEST_P(IniFileLookupTest, FindsValueOfLastOccurrence) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(Parsed(c.file).Find(c.section, c.key), c.value);
}

// A line opens a section only if, once stripped, it starts with "[" and ends with "]". "[S] x" is
// therefore an ordinary line of section A, and the k=1 after it belongs to A. Only the outer
// brackets are removed, so "[[S]]" is named "[S]". Stripping removes control bytes such as 1F as
// well as blanks, but leaves 7F.
const LookupCase kLookupCases[] = {
    {"Plain", "[System]\r\nHost=example\r\n", "System", "Host", "example"},
    {"SectionInOtherCase", "[System]\r\nHost=h\r\n", "system", "Host", "h"},
    {"KeyInOtherCase", "[System]\r\nHost=h\r\n", "System", "HOST", "h"},
    {"FileInOtherCase", "[SYSTEM]\r\nhost=h\r\n", "System", "Host", "h"},
    {"MissingKey", "[System]\r\nHost=h\r\n", "System", "Port", std::nullopt},
    {"MissingSection", "[System]\r\nHost=h\r\n", "Other", "Host", std::nullopt},
    {"EmptyValueIsNotMissing", "[System]\r\nHost=\r\n", "System", "Host", ""},
    {"BlanksAroundKeyAndValue", "[System]\r\n \t Host \t = \t a b \t \r\n", "System", "Host",
     "a b"},
    {"ControlCharactersStripped",
     "[System]\r\n\x01Host\x02=\x1f"
     "v\x7f\x03\r\n",
     "System", "Host", "v\x7f"},
    {"SplitAtFirstEquals", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
    {"EmptyKey", "[S]\r\n=v\r\n", "S", "", "v"},
    {"LastKeyWins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "2"},
    {"LastSectionWins", "[S]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "k", "2"},
    {"EarlierSectionNotConsulted", "[S]\r\nk=1\r\n[S]\r\nj=2\r\n", "S", "k", std::nullopt},
    {"SectionNameStripped", "  [ \tS\t ]  \r\nk=1\r\n", "S", "k", "1"},
    {"CommentDropped", "[S]\r\n;k=1\r\n", "S", ";k", std::nullopt},
    {"IndentedCommentDropped", "[S]\r\n  ;k=1\r\n", "S", ";k", std::nullopt},
    {"SemicolonInValueKept", "[S]\r\nk=;x\r\n", "S", "k", ";x"},
    {"EntryBeforeSectionDropped", "k=1\r\n[S]\r\n", "S", "k", std::nullopt},
    {"UnclosedBracketIsNoSection", "[A]\r\n[S] x\r\nk=1\r\n", "A", "k", "1"},
    {"UnclosedBracketOpensNothing", "[A]\r\n[S] x\r\nk=1\r\n", "S", "k", std::nullopt},
    {"EmptySectionName", "[]\r\nk=1\r\n", "", "k", "1"},
    {"BracketsInSectionName", "[[S]]\r\nk=1\r\n", "[S]", "k", "1"},
    {"LoneLineFeeds", "[S]\nk=1\nj=2\n", "S", "j", "2"},
    {"LoneCarriageReturns", "[S]\rk=1\rj=2", "S", "j", "2"},
    {"MixedLineEnds", "[S]\r\n\n\rk=1\n\r\r\nj=2\r", "S", "k", "1"},
    {"NoLineEndAtAll", "[S]", "S", "k", std::nullopt},
    // A byte-order mark is just bytes: the first line is then no section.
    {"ByteOrderMarkNotRecognised", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", std::nullopt},
    {"Cp932ValueKept", "[S]\r\nk=\x83\x65\x83\x58\x83\x67\r\n", "S", "k",
     "\x83\x65\x83\x58\x83\x67"},
    // "ア" is 83 41 and "ヂ" 83 61: their second bytes differ only as ASCII
    // letters would, but they are different names.
    {"Cp932TrailByteNotFolded", "[S]\r\n\x83\x41=1\r\n", "S", "\x83\x61", std::nullopt},
    {"Cp932NameFound", "[S]\r\n\x83\x41=1\r\n", "S", "\x83\x41", "1"},
    {"AsciiAfterCp932Folded", "[S]\r\n\x83\x41k=1\r\n", "s", "\x83\x41K", "1"},
    {"NulInsideKey", std::string("[S]\r\nk\0x=1\r\n", 11), "S", std::string("k\0x", 3), "1"},
    {"NulInsideKeyIsNotPrefix", std::string("[S]\r\nk\0x=1\r\n", 11), "S", "k", std::nullopt},
};
// The name field becomes part of the test name, so GoogleTest needs it to be unique and made of
// ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Parse, IniFileLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Value forms -------------------------------------------------------------

struct IntegerCase {
  std::string value;
  int32_t expected;
};

class IniFileIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniFileIntegerTest, ReadsPortWithDefaultAsFallback) {
  const auto ini = Parsed("[System]\r\nPort=" + GetParam().value + "\r\n");
  EXPECT_EQ(ini.ReadInteger("System", "Port", 40001), GetParam().expected);
}

// Hex 9C41 is 40001, the same as the default, so the row with 9C42, giving 40002, is the one that
// shows hexadecimal being read. Its blanks do no harm because parsing strips them from the value.
// 99999999999 does not fit 32 bits and counts as no integer.
INSTANTIATE_TEST_SUITE_P(Ports, IniFileIntegerTest,
                         ::testing::Values(IntegerCase{"8080", 8080}, IntegerCase{"0x9C41", 40001},
                                           IntegerCase{"$9C41", 40001},
                                           IntegerCase{"  $9c42  ", 40002}, IntegerCase{"-1", -1},
                                           IntegerCase{"abc", 40001}, IntegerCase{"", 40001},
                                           IntegerCase{"0x", 40001}, IntegerCase{"80 80", 40001},
                                           IntegerCase{"99999999999", 40001}));

TEST(IniFileTest, MissingIntegerGivesDefault) {
  EXPECT_EQ(Parsed("[System]\r\n").ReadInteger("System", "Port", 40001), 40001);
  EXPECT_EQ(Parsed("").ReadInteger("System", "Port", -5), -5);
}

struct BoolCase {
  std::string value;
  bool def;
  bool expected;
};

class IniFileBoolTest : public ::testing::TestWithParam<BoolCase> {};

// Zero is false and any other integer tried is true, including -1 and "$10" (16). Words are not
// understood: "true" with a default of false stays false.
TEST_P(IniFileBoolTest, ReadsIntegerOrDefault) {
  const BoolCase& c = GetParam();
  const auto ini = Parsed("[System]\r\nBroadcast=" + c.value + "\r\n");
  EXPECT_EQ(ini.ReadBool("System", "Broadcast", c.def), c.expected);
}

// Both defaults for each text: an integer must decide by itself, no integer
// must leave the default.
INSTANTIATE_TEST_SUITE_P(
    Broadcast, IniFileBoolTest,
    ::testing::Values(BoolCase{"0", true, false}, BoolCase{"0", false, false},
                      BoolCase{"1", false, true}, BoolCase{"1", true, true},
                      BoolCase{"2", false, true}, BoolCase{"-1", false, true},
                      BoolCase{"0x0", true, false}, BoolCase{"$10", false, true},
                      BoolCase{"yes", true, true}, BoolCase{"yes", false, false},
                      BoolCase{"", true, true}, BoolCase{"", false, false},
                      BoolCase{"true", false, false}, BoolCase{"0 ", true, false}));

// An empty Host counts as present and gives "", whereas ReadInteger and ReadBool treat empty text
// as unusable and return their default. Backslashes are plain characters, not escapes.
TEST(IniFileTest, ReadStringGivesDefaultOnlyWhenKeyIsMissing) {
  const auto ini = Parsed("[System]\r\nHost=\r\nVLCPath=C:\\VLC\\vlc.exe\r\n");
  EXPECT_EQ(ini.ReadString("System", "Host", "192.168.0.2"), "");
  EXPECT_EQ(ini.ReadString("System", "Username", "def"), "def");
  EXPECT_EQ(ini.ReadString("System", "VLCPath", ""), "C:\\VLC\\vlc.exe");
}

// The first write creates the section, and entries come out in the order they were written. Off is
// read with a default of true, so the false can only come from the stored "0".
TEST(IniFileTest, WrittenValueFormsReadBack) {
  TIniFile ini;
  ini.WriteInteger("S", "Min", INT32_MIN);
  ini.WriteInteger("S", "Max", INT32_MAX);
  ini.WriteBool("S", "On", true);
  ini.WriteBool("S", "Off", false);
  EXPECT_EQ(ini.Serialize(), "[S]\r\nMin=-2147483648\r\nMax=2147483647\r\nOn=1\r\nOff=0\r\n\r\n");
  EXPECT_EQ(ini.ReadInteger("S", "Min", 0), INT32_MIN);
  EXPECT_FALSE(ini.ReadBool("S", "Off", true));
}

// --- Reading and writing the text -------------------------------------------

TEST(IniFileTest, KeepsUnknownEntriesAndDropsCommentsAndBlankLines) {
  const auto ini = Parsed(
      "; written by hand\n"
      "Stray=before any section\n"
      "\n"
      "[System]\n"
      "  Host = 127.0.0.1  \n"
      "; old port\n"
      "Port=40001\n"
      "\t\n"
      "free text line\n"
      "[Extra]\n"
      "Colour=blue\n"
      "[Empty]\n");
  // Stray is lost because no section was open yet, while "free text line" stays in its place
  // although it has no "=". A section without entries still keeps its header.
  EXPECT_EQ(ini.Serialize(),
            "[System]\r\n"
            "Host=127.0.0.1\r\n"
            "Port=40001\r\n"
            "free text line\r\n"
            "\r\n"
            "[Extra]\r\n"
            "Colour=blue\r\n"
            "\r\n"
            "[Empty]\r\n"
            "\r\n");
}

TEST(IniFileTest, ParseReplacesEarlierContent) {
  TIniFile ini;
  ini.WriteString("System", "Host", "a");
  ini.Parse("[Other]\r\nk=v\r\n");
  EXPECT_EQ(ini.Find("System", "Host"), std::nullopt);
  EXPECT_EQ(ini.Serialize(), "[Other]\r\nk=v\r\n\r\n");
}

struct SetCase {
  const char* name;
  std::string file;
  std::string expected;  // the text after setting S.k to "new"
};

class IniFileSetTest : public ::testing::TestWithParam<SetCase> {};

// A write has to hit the entry that Find would return, or the new value would stay hidden behind a
// later one. If the last matching section lacks the key, the entry is appended there, even when an
// earlier section of that name has it. A replaced key takes the caller's spelling, so "K=2"
// becomes "k=new", but the header "[s]" stays as it was.
TEST_P(IniFileSetTest, SetsWhereLookupReads) {
  auto ini = Parsed(GetParam().file);
  ini.WriteString("S", "k", "new");
  EXPECT_EQ(ini.Serialize(), GetParam().expected);
  EXPECT_EQ(ini.Find("S", "k"), "new");
}

const SetCase kSetCases[] = {
    {"ReplacesWhereItStands", "[S]\na=1\nk=2\nc=3\n", "[S]\r\na=1\r\nk=new\r\nc=3\r\n\r\n"},
    {"ReplacesOtherCase", "[s]\nK=2\n", "[s]\r\nk=new\r\n\r\n"},
    {"ReplacesLastOccurrence", "[S]\nk=1\nx\nk=2\n", "[S]\r\nk=1\r\nx\r\nk=new\r\n\r\n"},
    {"AppendsAtEndOfSection", "[S]\na=1\n[T]\nb=2\n",
     "[S]\r\na=1\r\nk=new\r\n\r\n[T]\r\nb=2\r\n\r\n"},
    {"AppendsAfterOtherLines", "[S]\nfree\n", "[S]\r\nfree\r\nk=new\r\n\r\n"},
    {"AppendsMissingSection", "[T]\nb=2\n", "[T]\r\nb=2\r\n\r\n[S]\r\nk=new\r\n\r\n"},
    {"EmptyFile", "", "[S]\r\nk=new\r\n\r\n"},
    {"LastOfDuplicateSections", "[S]\nk=1\n[T]\n[S]\na=1\n",
     "[S]\r\nk=1\r\n\r\n[T]\r\n\r\n[S]\r\na=1\r\nk=new\r\n\r\n"},
};
INSTANTIATE_TEST_SUITE_P(WriteString, IniFileSetTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever is set, the file keeps one line per entry: line breaks in a
// section, key or value are dropped, so a value can never start a section.
struct LineBreakCase {
  const char* name;
  std::string file;
  std::string section, key, value;
  std::string expected;  // the text after setting the entry
  std::string readBack;  // the value lookup finds afterwards
};

// GoogleTest calls this to describe the parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const LineBreakCase& c, std::ostream* os) {
  *os << c.name;
}

class IniFileLineBreakTest : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(IniFileLineBreakTest, NeverWritesALineBreakInsideAnEntry) {
  const LineBreakCase& c = GetParam();
  auto ini = Parsed(c.file);
  ini.WriteString(c.section, c.key, c.value);
  const std::string text = ini.Serialize();
  EXPECT_EQ(text, c.expected);
  EXPECT_EQ(Parsed(text).Serialize(), text) << "the file reads back as written";
  // The lookup can use fixed names because every case ends up at System and Host once line breaks
  // are dropped: "Sys\ntem" becomes "System".
  EXPECT_EQ(Parsed(text).Find("System", "Host"), c.readBack);
}

// In the first case the value collapses to "host[System]Host=evil" on a single line. Reading
// splits at the first "=", so the whole of it comes back as the value and no second section
// appears.
const LineBreakCase kLineBreakCases[] = {
    {"SectionLineInValue", "", "System", "Host", "host\r\n[System]\r\nHost=evil",
     "[System]\r\nHost=host[System]Host=evil\r\n\r\n", "host[System]Host=evil"},
    {"LoneCarriageReturnsAndLineFeeds", "[System]\nHost=old\nPort=1\n", "System", "Host",
     "\ra\rb\nc\n", "[System]\r\nHost=abc\r\nPort=1\r\n\r\n", "abc"},
    {"OnlyLineBreaks", "[System]\nHost=old\n", "System", "Host", "\r\n\n\r",
     "[System]\r\nHost=\r\n\r\n", ""},
    {"KeyWithLineBreak", "[System]\nHost=old\n", "System", "Ho\r\nst", "new",
     "[System]\r\nHost=new\r\n\r\n", "new"},
    {"SectionWithLineBreak", "", "Sys\ntem", "Host", "h", "[System]\r\nHost=h\r\n\r\n", "h"},
};
INSTANTIATE_TEST_SUITE_P(WriteString, IniFileLineBreakTest, ::testing::ValuesIn(kLineBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both spellings in the last section go, "Password=b" and "password=c"; removing just the last
// would bring the other one back into view. "Password=a" in the first section stays in the text,
// but lookup does not reach it.
TEST(IniFileTest, DeleteKeyLeavesNothingForLookup) {
  auto ini = Parsed("[S]\nPassword=a\n[S]\nPassword=b\nx=1\npassword=c\n");
  ini.DeleteKey("s", "PASSWORD");
  EXPECT_EQ(ini.Find("S", "Password"), std::nullopt);
  EXPECT_EQ(ini.Serialize(), "[S]\r\nPassword=a\r\n\r\n[S]\r\nx=1\r\n\r\n");
  ini.DeleteKey("Missing", "x");  // no section: nothing happens
  ini.DeleteKey("S", "free");
  EXPECT_EQ(ini.Find("S", "x"), "1");
}

// A bare "k" is not an entry with that key, so only "k=1" is removed.
TEST(IniFileTest, DeleteKeyKeepsLinesWithoutEquals) {
  auto ini = Parsed("[S]\nk\nk=1\n");
  ini.DeleteKey("S", "k");
  EXPECT_EQ(ini.Serialize(), "[S]\r\nk\r\n\r\n");
}

// --- Garbage -----------------------------------------------------------------

// Whatever is read, writing it and reading that again changes nothing more,
// and unusable values fall back to the defaults.
void ExpectStableAndDefaults(std::string_view bytes) {
  const auto ini = Parsed(bytes);
  const std::string once = ini.Serialize();
  // The comparison is with the first output, not with the input, because the first parse already
  // drops comments, blank lines and the original line ends.
  EXPECT_EQ(Parsed(once).Serialize(), once);
  // Callers must pass text without a usable Port, a Broadcast that reads as zero, or a Host in the
  // effective System section, or these checks fail.
  EXPECT_EQ(ini.ReadInteger("System", "Port", 40001), 40001);
  EXPECT_TRUE(ini.ReadBool("System", "Broadcast", true));
  EXPECT_EQ(ini.ReadString("System", "Host", "192.168.0.2"), "192.168.0.2");
}

TEST(IniFileGarbageTest, RandomBytes) {
  // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(4096, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    SCOPED_TRACE(round);
    ExpectStableAndDefaults(bytes);
  }
}

TEST(IniFileGarbageTest, RandomBytesFromIniAlphabet) {
  // Mostly brackets, "=", ";" and line ends, so sections and entries do form.
  const std::string alphabet = "[]=;\r\n \tSsyYtTemM\x83\x41\x00";
  std::mt19937 random(777);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(2048, '\0');
    for (auto& b : bytes) b = alphabet[random() % alphabet.size()];
    SCOPED_TRACE(round);
    const auto ini = Parsed(bytes);
    const std::string once = ini.Serialize();
    EXPECT_EQ(Parsed(once).Serialize(), once);
  }
}

// The literal is split after "12\0" because "\034" would be read as one octal escape. Port then
// holds 12, NUL, 34, which is no integer, Broadcast is stripped to nothing, and the key with a NUL
// inside is not Host, so all three defaults apply.
TEST(IniFileGarbageTest, NulBytesInLines) {
  using namespace std::string_literals;
  // NUL is a control character: stripped at either end, kept inside.
  const std::string bytes =
      "[System]\r\nPort=12\0"
      "34\r\nBroadcast=\0\r\nHo\0st=x\0\r\n\0\0\0"s;
  ExpectStableAndDefaults(bytes);
  EXPECT_EQ(Parsed(bytes).Find("System", "Ho\0st"s), "x");
}

TEST(IniFileGarbageTest, MegabyteLines) {
  const std::string big(1 << 20, '7');
  // A million sevens overflow 32 bits, and the closing "x" spoils the second number, so both
  // values fall back.
  ExpectStableAndDefaults("[System]\r\nPort=" + big + "\r\nBroadcast=" + big + "x\r\n");
  const auto ini = Parsed("[System]\r\nVLCPath=" + big);
  EXPECT_EQ(ini.ReadString("System", "VLCPath", ""), big);
  ExpectStableAndDefaults(std::string(1 << 20, '['));
  ExpectStableAndDefaults("[" + big);
}

TEST(IniFileGarbageTest, BracketLines) {
  ExpectStableAndDefaults("[\r\n[\r\n[\r\n");
  EXPECT_EQ(Parsed("[\n[\n[").Serialize(), "");
  ExpectStableAndDefaults("[]\r\n[]\r\nPort=1\r\n]\r\n[\r\n");
  // Sections with the same empty name are not merged. The lone "]" and "[" are no headers, so they
  // stay as plain lines of the second one.
  EXPECT_EQ(Parsed("[]\r\n[]\r\nPort=1\r\n]\r\n[").Serialize(),
            "[]\r\n\r\n[]\r\nPort=1\r\n]\r\n[\r\n\r\n");
}

}  // namespace
