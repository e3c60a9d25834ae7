/*
 * Turns one line of mpv's JSON output into a TMpvLine, and a TMpvLine into whole played seconds.
 * ParseMpvLine runs a recursive-descent reader whose functions share one cursor and stop at the
 * first mismatch without backing up. Members that are not kept still go through the same grammar,
 * so a malformed value anywhere refuses the line. PlayedSecondsOfReply then judges the meaning:
 * whether it is a reply, whether it succeeded, and whether its number fits.
 */
#include "player/MpvReply.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate half, which ReadUnicodeEscape ensures.
// For example 0x20AC becomes the three bytes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A reader of RFC 8259's grammar over one line. Each Read... function takes
// its part from `pos_` on and moves past it, or gives false (and the reader
// is then done with). Bytes past ASCII inside strings are taken as they are.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text) : text_(text) {}

  // On false, `line` may already hold members read before the mismatch, so the caller must drop
  // it.
  bool ReadLine(TMpvLine& line) {
    SkipBlanks();
    if (!ReadTopObject(line)) return false;
    SkipBlanks();
    return pos_ == text_.size();
  }

 private:
  [[nodiscard]] bool AtEnd() const { return pos_ >= text_.size(); }
  // The end reads as a NUL, which matches no character the grammar looks for, so callers need no
  // end check of their own.
  [[nodiscard]] char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }

  // Blanks are skipped before the character but not after it, so a string's leading blanks survive
  // its opening quote. They stay skipped even when the character does not match.
  bool Take(char c) {
    SkipBlanks();
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  bool ReadWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ReadHex4(uint32_t& code) {
    if (pos_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = HexValue(text_[pos_++]);
      if (v < 0) return false;
      code = code * 16 + uint32_t(v);
    }
    return true;
  }

  // After "\u": one code point, a surrogate pair taken together.
  bool ReadUnicodeEscape(std::string& out) {
    uint32_t code = 0;
    if (!ReadHex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a second half alone
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (!ReadWord("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, code);
    return true;
  }

  bool ReadEscape(std::string& out) {
    const char c = Peek();
    // After a backslash that ends the text this moves one past the end; the NUL from Peek then
    // falls to the default case, and the failure ends the reading.
    ++pos_;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return ReadUnicodeEscape(out);
      default:
        return false;
    }
  }

  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    for (;;) {
      if (AtEnd()) return false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Control characters must come escaped. Without the cast, bytes from 0x80 up would be
      // negative where char is signed, and UTF-8 text would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
      } else if (!ReadEscape(out)) {
        return false;
      }
    }
  }

  bool ReadDigits() {
    const std::size_t start = pos_;
    while (IsDigit(Peek())) ++pos_;
    return pos_ > start;
  }

  bool ReadNumber(double& value) {
    SkipBlanks();
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    // A leading zero stands alone: of "012" just the 0 is read, and the caller then fails on the
    // "12" where it wants a comma or a closing bracket.
    if (Peek() == '0') {
      ++pos_;
    } else if (!ReadDigits()) {
      return false;
    }
    if (Peek() == '.' && (++pos_, !ReadDigits())) return false;
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!ReadDigits()) return false;
    }
    // The grammar is checked first because from_chars alone would also take "inf" or "nan". A
    // number too large for a double, such as 1e999, is refused here even in a member nobody needs.
    const char* first = text_.data() + start;
    const auto [end, error] = std::from_chars(first, text_.data() + pos_, value);
    return error == std::errc() && end == text_.data() + pos_ && std::isfinite(value);
  }

  bool ReadValue(int depth) {
    SkipBlanks();
    std::string ignoredText;
    double ignoredNumber = 0;
    switch (Peek()) {
      case '{':
        return ReadObject(depth + 1);
      case '[':
        return ReadArray(depth + 1);
      case '"':
        return ReadString(ignoredText);
      case 't':
        return ReadWord("true");
      case 'f':
        return ReadWord("false");
      case 'n':
        return ReadWord("null");
      default:
        return ReadNumber(ignoredNumber);
    }
  }

  bool ReadArray(int depth) {
    // The depth is checked before going deeper, which bounds the recursion on hostile nesting. The
    // line's own object counts as level 1, so its members' values are read with depth 1.
    if (depth > kMpvJsonDepth || !Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!ReadValue(depth)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool ReadObject(int depth) {
    if (depth > kMpvJsonDepth || !Take('{')) return false;
    if (Take('}')) return true;
    do {
      std::string name;
      // Nested names are checked for form and dropped; a name repeated in here is not refused,
      // unlike "error" and "data" at the top.
      if (!ReadString(name) || !Take(':') || !ReadValue(depth)) return false;
    } while (Take(','));
    return Take('}');
  }

  // One member of the line's object; the needed ones are kept.
  bool ReadTopMember(TMpvLine& line, bool& seenError) {
    std::string name;
    if (!ReadString(name) || !Take(':')) return false;
    SkipBlanks();
    if (name == "error") {
      // A flag of its own is needed, since an "error" that is no string leaves line.error empty
      // and a second one would otherwise go unnoticed.
      if (seenError) return false;
      seenError = true;
      if (Peek() != '"') return ReadValue(1);
      std::string text;
      if (!ReadString(text)) return false;
      line.error = std::move(text);
      return true;
    }
    if (name == "data") {
      if (line.hasData) return false;
      line.hasData = true;
      // A value of another kind, such as null, is still checked but leaves line.data empty while
      // hasData is true.
      if (Peek() != '-' && !IsDigit(Peek())) return ReadValue(1);
      double value = 0;
      if (!ReadNumber(value)) return false;
      line.data = value;
      return true;
    }
    return ReadValue(1);
  }

  bool ReadTopObject(TMpvLine& line) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    bool seenError = false;
    do {
      if (!ReadTopMember(line, seenError)) return false;
    } while (Take(','));
    return Take('}');
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

TResult<TMpvLine> ParseMpvLine(std::string_view line) {
  TMpvLine parsed;
  if (!TJsonReader(line).ReadLine(parsed)) return Fail("not a JSON object");
  return parsed;
}

TResult<int32_t> PlayedSecondsOfReply(const TMpvLine& reply) {
  if (!reply.error) return Fail("not a reply");
  if (*reply.error != "success") return Fail("mpv answered: " + *reply.error);
  if (!reply.data) return Fail("the reply holds no number");
  // Cutting comes before the range check, so 2147483647.9 still passes as 2147483647, while -0.5
  // becomes -1 and is refused. The check must precede the cast, which is undefined for a value
  // outside int32_t.
  const double seconds = std::floor(*reply.data);
  if (seconds < 0 || seconds > double(INT32_MAX)) {
    return Fail("the reply's time is out of range");
  }
  return static_cast<int32_t>(seconds);
}
