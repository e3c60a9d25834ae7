// Reading the lines mpv writes on its JSON IPC: strictly one JSON object a
// line, and the played seconds of a "time-pos" reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/MpvReply.h"

namespace {

// When parsed is false the two optionals are not looked at. When it is true, an empty optional is
// itself an expectation: the line has no top-level member of that name with a value of that type.
struct TLineCase {
  const char* name;
  std::string line;
  bool parsed;
  std::optional<std::string> error;  // the "error" member's text
  std::optional<double> data;        // the "data" number
};

// The lines mpv writes, the forms JSON allows for them, and what a strict
// reader refuses.
std::vector<TLineCase> LineCases() {
  return {
      {"mpv's reply", R"({"data":12.345000,"request_id":0,"error":"success"})", true, "success",
       12.345},
      {"mpv's error reply", R"({"request_id":0,"error":"property unavailable"})", true,
       "property unavailable", std::nullopt},
      {"an event", R"({"event":"playback-restart"})", true, std::nullopt, std::nullopt},
      {"an event naming an error in its members",
       R"({"event":"end-file","reason":"error","file_error":"loading failed"})", true, std::nullopt,
       std::nullopt},
      {"\"error\" inside a string is no member",
       R"({"event":"log-message","text":"\"error\":\"success\",\"data\":5"})", true, std::nullopt,
       std::nullopt},
      {"\"error\" in a nested object is no member",
       R"({"data":{"error":"success"},"x":[1,{"error":"x"}]})", true, std::nullopt, std::nullopt},
      {"blanks between the parts and at the end", " { \"error\" : \"success\" ,\t\"data\" : 0 } \r",
       true, "success", 0.0},
      {"escapes in the text", R"({"error":"a\"b\\c\/\n\u00e9\ud83d\ude00"})", true,
       "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80", std::nullopt},
      {"an exponent and a minus", R"({"error":"success","data":-1.5E+3})", true, "success",
       -1500.0},
      {"every kind of value elsewhere", R"({"a":[true,false,null,"s",-0,1e2,{}],"b":{}})", true,
       std::nullopt, std::nullopt},
      {"\"data\" that is not a number", R"({"error":"success","data":"12"})", true, "success",
       std::nullopt},
      {"an empty line", "", false, std::nullopt, std::nullopt},
      {"a top-level array", R"([{"error":"success"}])", false, std::nullopt, std::nullopt},
      {"something after the object", R"({"error":"success"} {})", false, std::nullopt,
       std::nullopt},
      {"a member named twice", R"({"error":"success","error":"x"})", false, std::nullopt,
       std::nullopt},
      {"\"data\" twice", R"({"data":1,"data":2,"error":"success"})", false, std::nullopt,
       std::nullopt},
      {"a comma before the end", R"({"error":"success",})", false, std::nullopt, std::nullopt},
      {"a name without quotes", R"({error:"success"})", false, std::nullopt, std::nullopt},
      {"single quotes", R"({'error':'success'})", false, std::nullopt, std::nullopt},
      {"a leading zero", R"({"data":012,"error":"success"})", false, std::nullopt, std::nullopt},
      {"a point without digits", R"({"data":12.,"error":"success"})", false, std::nullopt,
       std::nullopt},
      {"a plus sign", R"({"data":+1,"error":"success"})", false, std::nullopt, std::nullopt},
      {"no number at all", R"({"data":nan,"error":"success"})", false, std::nullopt, std::nullopt},
      {"a number past a double", R"({"data":1e999,"error":"success"})", false, std::nullopt,
       std::nullopt},
      {"a control byte in a string", "{\"error\":\"a\tb\"}", false, std::nullopt, std::nullopt},
      {"an unknown escape", R"({"error":"\x41"})", false, std::nullopt, std::nullopt},
      {"half a surrogate pair", R"({"error":"\ud83d"})", false, std::nullopt, std::nullopt},
      {"a cut line", R"({"data":12.3,"err)", false, std::nullopt, std::nullopt},
      {"nested past the depth",
       R"({"a":)" + std::string(kMpvJsonDepth, '[') + std::string(kMpvJsonDepth, ']') + "}", false,
       std::nullopt, std::nullopt},
  };
}

// A line is taken whole or not at all, and only top-level members count.
TEST(MpvReplyTest, ReadsALineAsOneJsonObjectOrRefusesIt) {
  // The cases share one test, so the name goes into each message. A failed ASSERT ends the loop
  // and leaves the later cases untried; a failed EXPECT goes on.
  for (const TLineCase& c : LineCases()) {
    const TResult<TMpvLine> line = ParseMpvLine(c.line);
    ASSERT_EQ(bool(line), c.parsed) << c.name << ": " << line.Error();
    // A refused line has no members to compare, so its case ends with the check above.
    if (!line) continue;
    EXPECT_EQ(line->error, c.error) << c.name;
    // The doubles are compared exactly: 12.345000 in the text has to become the same double as the
    // literal 12.345. Two empty optionals compare equal.
    EXPECT_EQ(line->data, c.data) << c.name;
  }
  // Just inside the depth is still taken.
  const std::string deep =
      R"({"a":)" + std::string(kMpvJsonDepth - 1, '[') + std::string(kMpvJsonDepth - 1, ']') + "}";
  // The object and kMpvJsonDepth - 1 arrays make kMpvJsonDepth levels in all. The refused case in
  // the table has one array more, so the two together pin the limit from both sides.
  EXPECT_TRUE(ParseMpvLine(deep)) << deep;
}

// Takes each line through both steps, ParseMpvLine and then PlayedSecondsOfReply, so a refusal
// here comes from what the reply says and not from its syntax.
TEST(MpvReplyTest, PlayedSecondsAreTheWholeSecondsOfASuccessfulReply) {
  struct TCase {
    const char* line;
    std::optional<int32_t> seconds;  // none: no played time
  };
  // The fraction is dropped, not rounded: 754.999999 gives 754, and 2147483647.5 still fits an
  // int32_t as 2147483647, while 2147483648 is one too many. Minus zero counts as 0, but -0.5 is
  // refused although cutting its fraction would also give 0. A number counts only next to
  // "error":"success"; with another error text, or with none, there is no played time.
  const TCase cases[] = {
      {R"({"data":754.999999,"request_id":0,"error":"success"})", 754},
      {R"({"data":0.000000,"request_id":0,"error":"success"})", 0},
      {R"({"data":-0.0,"error":"success"})", 0},
      {R"({"data":2147483647.5,"error":"success"})", 2147483647},
      {R"({"data":2147483648,"error":"success"})", std::nullopt},
      {R"({"data":-0.5,"error":"success"})", std::nullopt},
      {R"({"request_id":0,"error":"property unavailable"})", std::nullopt},
      {R"({"data":12,"error":"property unavailable"})", std::nullopt},
      {R"({"data":null,"request_id":0,"error":"success"})", std::nullopt},
      {R"({"data":12})", std::nullopt},
  };
  for (const TCase& c : cases) {
    const TResult<TMpvLine> line = ParseMpvLine(c.line);
    // Each line in the table is valid JSON, the refused ones included, so a parse failure is a
    // failure of the test itself.
    ASSERT_TRUE(line) << c.line;
    const TResult<int32_t> seconds = PlayedSecondsOfReply(line.Value());
    // Compares whether there is a value before the value is read, since a refusal has none.
    ASSERT_EQ(bool(seconds), c.seconds.has_value()) << c.line << ": " << seconds.Error();
    if (seconds) {
      EXPECT_EQ(seconds.Value(), *c.seconds) << c.line;
    }
  }
  // The refusal has to carry mpv's own error text, so that whoever reports it can give the reason.
  // The parsed temporary lives until the end of this statement, long enough for the call that
  // reads it.
  const TResult<int32_t> refused =
      PlayedSecondsOfReply(ParseMpvLine(R"({"error":"property unavailable"})").Value());
  EXPECT_NE(refused.Error().find("property unavailable"), std::string::npos) << refused.Error();
}

}  // namespace
