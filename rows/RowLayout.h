#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <QStringDecoder>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/LineCount.h"

// How a row's text is laid out, for drawing and for measuring alike: broken
// between words to fit the width, a new line at each line break, and the
// ampersand as a mnemonic prefix ("&&" stands for one ampersand).
inline constexpr int kRowTextFlags = Qt::TextWordWrap | Qt::TextShowMnemonic;

// A row is measured and drawn from at most this many of its first bytes: a
// row of megabytes would overflow Qt's text layout, and no one reads past
// the first screens of a row anyway. The row itself keeps all its bytes.
inline constexpr std::size_t kMaxShownRowBytes = 64 * 1024;

// The first bytes of a row that are shown: at most kMaxShownRowBytes, ending
// on a character boundary of code page 932, so that no double-byte
// character is cut in half.
[[nodiscard]] std::string_view RowShownBytes(std::string_view bytes);

// The text drawn for a row's code page 932 bytes (its shown bytes only). CR
// LF, a lone LF and a lone CR each break the line once; Qt's own text layout
// would instead turn a CR into a blank, so they all become LF here.
[[nodiscard]] QString RowDisplayText(std::string_view bytes);

// RowDisplayText for many rows in a row: one code page 932 decoder serves
// them all (making one per row costs more than decoding a short row), and a
// row of printable ASCII only is taken as it is. One per thread.
class TRowTextDecoder {
 public:
  TRowTextDecoder();
  [[nodiscard]] QString Text(std::string_view bytes);

 private:
  QStringDecoder decoder_;
};

// Measures row heights for one fill of a list: the text laid out `width`
// pixels wide in `font` (kRowTextFlags), plus the font's pixel height.
//
// Laying out tens of thousands of rows with Qt is dominated by shaping, so
// rows of plain characters take a shortcut. A row whose width, summed from
// per-character advances, stays well inside the width (the margin covers
// kerning and glyph overhang), or that has no blank and no line break
// opportunity at all, is one line. A longer row is broken into lines as Qt's
// word wrap does (CountWrappedLines), from advances with each pair's kerning
// measured once; a row with a break decision too close to the edge is laid
// out by Qt. The height of a number of lines in a set of scripts is Qt's own,
// taken from the first rows with them, and trusted only when those agree.
//
// Everything else is laid out by Qt: rows with an ampersand, a line break,
// combining or right-to-left characters, and rows with characters the font
// itself lacks (drawn from a fallback font, whose line may be taller).
class TRowMeasure {
 public:
  TRowMeasure(const QFont& font, int width);

  [[nodiscard]] int Height(const QString& text);

 private:
  struct Glyph {
    float advance = 0;
    float overhang = 0;        // ink past the advance (a negative right bearing)
    uint8_t state = 0;         // kUnknown, kSimple or kComplex
    uint8_t script = 0;        // its own script; Common takes on its neighbours'
    uint8_t engineScript = 0;  // the script whose font engine draws it
    bool ownScript = false;    // false: takes on its neighbours' script
  };
  using ScriptSet = std::array<uint64_t, 3>;
  // What is known of the height of some number of lines in a set of scripts.
  struct LinesHeight {
    int height = 0;
    int agreed = 0;  // rows laid out by Qt that had this height
    bool unreliable = false;
  };

  [[nodiscard]] int LaidOutHeight(const QString& text) const;
  [[nodiscard]] const Glyph& Lookup(char16_t c);
  [[nodiscard]] std::optional<int> ShortcutHeight(const QString& text);
  [[nodiscard]] std::optional<int> OneLineHeight(const QString& text, double sum,
                                                 const ScriptSet& scripts);
  [[nodiscard]] std::optional<int> WrappedHeight(const QString& text, double sum,
                                                 const ScriptSet& scripts);
  // Marks where the text may break; false when it cannot break at all.
  [[nodiscard]] bool MarkBreaks(const QString& text);
  // Gives each character its advance, overhang and kerning within its script
  // run; false when a character's width is not certain in its run.
  [[nodiscard]] bool FillBoxes(const QString& text);
  // The height of `lines` wrapped lines in `scripts`, laid out by Qt until
  // three rows agree; none when they did not.
  [[nodiscard]] std::optional<int> HeightOfLines(const QString& text, const ScriptSet& scripts,
                                                 int lines);
  [[nodiscard]] float Kerning(char16_t first, char16_t second);
  [[nodiscard]] bool SameAdvanceIn(uint8_t script, char16_t c);

  QFontMetrics metrics_;
  QFontMetricsF metricsF_;
  QRawFont primary_;
  int width_;
  int fontHeight_;
  std::vector<Glyph> glyphs_;
  // The height of one line for each set of scripts (the set decides which
  // font engines a line uses); none where the shortcut proved unreliable.
  std::map<ScriptSet, std::optional<int>> lineHeights_;
  std::map<std::pair<ScriptSet, int>, LinesHeight> wrappedHeights_;
  std::unordered_map<uint32_t, float> kerning_;
  // Whether a character of the common script, drawn among characters of
  // another script (and so in that script's font engine), has its usual advance.
  std::unordered_map<uint32_t, bool> sameAdvance_;
  std::array<char16_t, 256> scriptSample_{};  // a character of each script seen
  std::vector<TCharBox> boxes_;               // the row being broken into lines
  std::vector<uint8_t> runScripts_;           // the script of each of its characters' runs
};
