// The settings model on the real settings file model: what start-up reads
// from the file and what shutdown writes back, without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "settings/Settings.h"
#include "tests/fixtures/TempFolder.h"

// Test output shows every setting.
void PrintTo(const TSettings& s, std::ostream* out) {
  *out << "{host=\"" << s.host << "\" port=" << s.port << " vlcPort=" << s.vlcPort << " vlcPath=\""
       << s.vlcPath << "\" quality=" << s.quality << " activePage=" << s.activePage
       << " username=\"" << s.username << "\" legacyPassword="
       << (s.legacyPassword ? "\"" + *s.legacyPassword + "\"" : std::string("(none)"))
       << " macAddress=\"" << s.macAddress << "\" broadcast=" << s.broadcast << " width=" << s.width
       << " height=" << s.height << " wolPort=\"" << s.wolPort << "\"}";
}

namespace {

using namespace std::string_literals;

// Builds the model from bytes in memory, so the tests that use it need no file on disk.
TIniFile Parsed(std::string_view bytes) {
  TIniFile ini;
  ini.Parse(bytes);
  return ini;
}

// What the first shutdown writes into a new file: the keys in their order.
const std::string kDefaultsFile =
    "[System]\r\nHost=192.168.0.2\r\nPort=40001\r\nVLCPort=40005\r\nVLCPath=\r\nQuality=0\r\n"
    "ActivePage=0\r\nUsername=\r\nMACAddress=\r\nBroadcast=1\r\nWidth=300\r\nHeight=340\r\n"
    "WOLPort=\r\n\r\n";

TEST(SettingsTest, EmptyFileGivesTheDefaults) {
  // The values are spelled out because comparing with TSettings() alone would still pass if a
  // default were changed by mistake. The last check then ties the struct's own defaults to what an
  // empty file gives.
  const TSettings s = LoadSettings(TIniFile());
  EXPECT_EQ(s.host, "192.168.0.2");
  EXPECT_EQ(s.port, 40001);
  EXPECT_EQ(s.vlcPort, 40005);
  EXPECT_EQ(s.vlcPath, "");
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(s.activePage, 0);
  EXPECT_EQ(s.username, "");
  EXPECT_EQ(s.legacyPassword, std::nullopt);
  EXPECT_EQ(s.macAddress, "");
  EXPECT_TRUE(s.broadcast);
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 340);
  EXPECT_EQ(s.wolPort, "");
  EXPECT_EQ(s, TSettings());
}

TEST(SettingsTest, DefaultsIntoEmptyFileWriteEveryKeyInOrder) {
  TIniFile ini;
  // Settings that equal their defaults are written too, empty ones as a bare "Key=", so a new file
  // lists all the keys a user can edit.
  SaveSettings(TSettings(), ini);
  EXPECT_EQ(ini.Serialize(), kDefaultsFile) << "CR LF, no password";
  EXPECT_EQ(LoadSettings(ini), TSettings());
}

// Every setting away from its default, with bytes of code page 932: a
// Japanese character ("パ"), a lead byte whose trail byte is "\" and bytes
// no code page 932 text has.
TSettings Changed() {
  TSettings s;
  s.host = "tv\x83\x70server";
  // Neither number is a usable port. They show that saving and loading pass numbers on without
  // clamping them.
  s.port = -1;
  s.vlcPort = 65536;
  // The second byte of the character is 0x5C, the same as a backslash, so code that treated
  // backslashes specially byte by byte would damage this path.
  s.vlcPath = "C:\\Program Files\\\x83\x5C\\vlc.exe";
  s.quality = 7;
  s.activePage = -1;
  s.username = "\x80\xFF\xA0user";
  // The leading blank is deliberate: it is the one part of these settings that does not come back
  // from the file.
  s.macAddress = " 00-11-22-33-44-55";
  s.broadcast = false;
  s.width = INT32_MAX;
  s.height = INT32_MIN;
  s.wolPort = "nine";
  return s;
}

TEST(SettingsTest, ValuesRoundTrip) {
  TIniFile ini;
  SaveSettings(Changed(), ini);
  // Reading goes through the serialized bytes and a fresh model, since loading from the same
  // object would not show what the file format loses.
  TSettings read = LoadSettings(Parsed(ini.Serialize()));
  EXPECT_EQ(read.macAddress, "00-11-22-33-44-55") << "the file keeps no blanks around a value";
  // Puts the lost blank back so that one comparison can cover all the other settings.
  read.macAddress = Changed().macAddress;
  EXPECT_EQ(read, Changed());
}

TEST(SettingsTest, SaveNeverWritesThePassword) {
  TSettings s;
  // The rest stays at its defaults, so the output must equal the defaults file exactly and a
  // password under any key would show.
  s.legacyPassword = "secret";
  TIniFile ini;
  SaveSettings(s, ini);
  EXPECT_EQ(ini.Serialize(), kDefaultsFile);
  EXPECT_FALSE(HasLegacyPassword(ini));
}

TEST(SettingsTest, LegacyPasswordIsReadAndRemovedOnRequest) {
  TIniFile ini = Parsed(
      "[System]\r\nHost=h\r\nPassword=from file\r\nPort=1\r\n[Other]\r\n"
      "Password=x\r\n");
  EXPECT_EQ(LoadSettings(ini).legacyPassword, "from file");
  EXPECT_TRUE(HasLegacyPassword(ini));
  // Saving and removing are separate steps: a save keeps the old entry, and only
  // RemoveLegacyPassword drops it, from the System section alone. An absent entry reads as nullopt
  // and an empty one as "", so the two stay distinct.
  SaveSettings(LoadSettings(ini), ini);
  EXPECT_TRUE(HasLegacyPassword(ini)) << "saving the settings leaves the entry alone";
  RemoveLegacyPassword(ini);
  EXPECT_FALSE(HasLegacyPassword(ini));
  EXPECT_EQ(LoadSettings(ini).legacyPassword, std::nullopt);
  EXPECT_EQ(ini.Find("Other", "Password"), "x") << "other sections keep theirs";
  EXPECT_EQ(LoadSettings(Parsed("[System]\r\nPassword=\r\n")).legacyPassword, "")
      << "an empty entry is still there";
}

TEST(SettingsTest, UnknownEntriesAndOtherSectionsSurviveAndCommentsGo) {
  TIniFile ini = Parsed(
      "; written by hand\r\n[Other]\r\na = b\r\n\r\n[System]\r\n; note\r\nHost=127.0.0.1\r\n"
      "Port=1\r\nFoo=bar\r\nodd line\r\n[Later]\nx=1\n");
  TSettings s = LoadSettings(ini);
  s.host = "localhost";
  SaveSettings(s, ini);
  // Keys already in the section keep their places and missing ones follow in the usual order, so
  // VLCPort comes after "odd line". The text is also put in one form: "a = b" loses its blanks,
  // the lone line feed becomes CR LF, and a blank line ends each section.
  EXPECT_EQ(ini.Serialize(),
            "[Other]\r\na=b\r\n\r\n"
            "[System]\r\nHost=localhost\r\nPort=1\r\nFoo=bar\r\nodd line\r\nVLCPort=40005\r\n"
            "VLCPath=\r\nQuality=0\r\nActivePage=0\r\nUsername=\r\nMACAddress=\r\nBroadcast=1\r\n"
            "Width=300\r\nHeight=340\r\nWOLPort=\r\n\r\n"
            "[Later]\r\nx=1\r\n\r\n");
}

// --- What a file's entries read as ---------------------------------------------

struct ReadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string file;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing.
  void (*change)(TSettings&);  // the expected settings: the defaults with this change
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, ReadsWhatTheWindowStartsWith) {
  TSettings expected;
  GetParam().change(expected);
  EXPECT_EQ(LoadSettings(Parsed(GetParam().file)), expected);
}

// Bytes that are no settings file.
std::string Binary() {
  std::string binary;
  // The factor 167 is odd, so 256 steps in a row give each byte value once and 4096 bytes hold
  // each one 16 times. The sequence is fixed, so a failure can be repeated.
  for (int i = 0; i < 4096; ++i) binary += char((i * 167 + 13) & 0xFF);
  return binary;
}
// One mebibyte on a single line, used both as junk before the section and as a port that is no
// number. It must stay above the table, which copies it while being initialized.
const std::string kLongLine(1 << 20, 'A');
void Defaults(TSettings&) {}
void LoopbackHost(TSettings& s) {
  s.host = "127.0.0.1";
}

// The NUL row needs the s suffix, or the text would end at its first NUL. Its literal is split
// after \0 because an octal escape takes up to three digits: joined, \0002 would be a NUL and "2",
// losing two zeros.
const ReadCase kReadCases[] = {
    {"NamesInAnyCaseAndNumbersInHex",
     "[system]\r\nHOST=127.0.0.1\r\nport=0x10\r\nVLCPort=$20\r\nquality=abc\r\n"
     "Username=\r\nBroadcast=0\r\nMACAddress= 00-11-22-33-44-55 \r\nWidth=420\r\nHeight=380\r\n"
     "WOLPort=9\r\n",
     [](TSettings& s) {
       s.host = "127.0.0.1";
       // 0x10 is 16 and $20 is 32. The quality "abc" is no number, so it stays at its default and
       // is not set here.
       s.port = 16;
       s.vlcPort = 32;
       s.macAddress = "00-11-22-33-44-55";
       s.broadcast = false;
       s.width = 420;
       s.height = 380;
       s.wolPort = "9";
     }},
    {"BroadcastTwoIsOn", "[System]\r\nBroadcast=2\r\n", Defaults},
    {"BroadcastNoNumberKeepsOn", "[System]\r\nBroadcast=yes\r\n", Defaults},
    {"BroadcastZeroIsOff", "[System]\r\nBroadcast=0\r\n",
     [](TSettings& s) { s.broadcast = false; }},
    {"EmptyHostIsNoHost", "[System]\r\nHost=\r\n", [](TSettings& s) { s.host = ""; }},
    {"ActivePageOutOfRangeAsWritten", "[System]\r\nActivePage=7\r\n",
     [](TSettings& s) { s.activePage = 7; }},
    {"ActivePageNone", "[System]\r\nActivePage=-1\r\n", [](TSettings& s) { s.activePage = -1; }},
    {"ActivePageNoNumber", "[System]\r\nActivePage=abc\r\n", Defaults},
    {"PortTooLargeForAnInteger", "[System]\r\nPort=99999999999\r\n", Defaults},
    {"PortsOutOfRangeAsWritten", "[System]\r\nPort=70000\r\nVLCPort=-5\r\n",
     [](TSettings& s) {
       // Both numbers fit in 32 bits and are kept though no port can have them, while 99999999999
       // in the row above does not fit and leaves 40001.
       s.port = 70000;
       s.vlcPort = -5;
     }},
    {"Binary", Binary(), Defaults},
    {"NulInsideValues",
     "[System]\r\nHost=127.0.0.1\r\nPort=4\0"
     "002\r\nVLCPort=\0\r\n"s,
     LoopbackHost},
    {"LongLines", kLongLine + "\r\n[System]\r\nHost=127.0.0.1\r\nPort=" + kLongLine + "\r\n",
     LoopbackHost},
    {"OnlyBrackets", "[\r\n[\r\n[\n[[\r[\r\n", Defaults},
    {"EmptyNamesAndNoValues", "[System]\r\n[]\r\n=\r\n==\r\n[System\r\nPort\r\n", Defaults},
    {"OtherSectionOnly", "[Other]\r\nHost=h\r\nPort=1\r\n", Defaults},
};
INSTANTIATE_TEST_SUITE_P(Files, SettingsReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Through a real file -------------------------------------------------------

TEST(SettingsFileTest, BytesOnDiskSurviveASaveUnchanged) {
  namespace fs = std::filesystem;
  const TTempFolder dir;
  const std::string path = (dir.Path() / "TavelinClient.ini").string();
  // Already in the form a save writes, with the same key order, line ends and closing blank line.
  // Otherwise the final comparison would fail on tidying alone.
  const std::string bytes =
      "[System]\r\nHost=tv\x83\x70server\r\nPort=40001\r\nVLCPort=40005\r\n"
      "VLCPath=C:\\\x83\x5C\\vlc.exe\r\nQuality=0\r\nActivePage=2\r\nUsername=\x80\xFF\r\n"
      "MACAddress=\r\nBroadcast=1\r\nWidth=300\r\nHeight=340\r\nWOLPort=\r\n\r\n";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // load. Binary mode keeps CR LF from being translated.
  std::ofstream(path, std::ios::binary) << bytes;

  TIniFile ini;
  ASSERT_TRUE(LoadIniFile(path, ini).Ok());
  const TSettings s = LoadSettings(ini);
  EXPECT_EQ(s.host, "tv\x83\x70server");
  EXPECT_EQ(s.vlcPath, "C:\\\x83\x5C\\vlc.exe");
  EXPECT_EQ(s.username, "\x80\xFF");
  SaveSettings(s, ini);
  ASSERT_TRUE(SaveIniFile(path, ini).Ok());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace

// The File page's order lives in a section of its own: the "System"
// section keeps its keys, and a file that never had the entry gets none
// while the order is the server's.
TEST(SettingsTest, FileOrderHasASectionOfItsOwn) {
  struct Case {
    const char* file;
    int32_t read;     // what LoadViewSettings gives
    int32_t written;  // then saved
    const char* after;
  };
  // Orders outside the known range read as 0: 3 and -1 both do. Saving 0 adds nothing to a file
  // without the entry, but overwrites one that exists, so FileOrder=1 becomes FileOrder=0 and does
  // not linger.
  const Case cases[] = {
      {"", 0, 0, ""},
      {"", 0, 2, "[View]\r\nFileOrder=2\r\n\r\n"},
      {"[View]\r\nFileOrder=1\r\n", 1, 0, "[View]\r\nFileOrder=0\r\n\r\n"},
      {"[View]\r\nFileOrder=3\r\n", 0, 0, "[View]\r\nFileOrder=0\r\n\r\n"},
      {"[View]\r\nFileOrder=-1\r\n", 0, 1, "[View]\r\nFileOrder=1\r\n\r\n"},
      {"[System]\r\nFileOrder=2\r\n", 0, 0, "[System]\r\nFileOrder=2\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TIniFile ini = Parsed(c.file);
    EXPECT_EQ(LoadViewSettings(ini).fileOrder, c.read);
    SaveViewSettings({c.written}, ini);
    EXPECT_EQ(ini.Serialize(), c.after);
  }
  TIniFile ini;
  // Both saves go into one model, and the view section must land behind the complete System
  // section without changing it.
  SaveSettings(TSettings{}, ini);
  SaveViewSettings({1}, ini);
  EXPECT_EQ(ini.Serialize(), kDefaultsFile + "[View]\r\nFileOrder=1\r\n\r\n");
}
