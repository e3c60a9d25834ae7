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
#include <vector>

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
// a row that is certainly one line takes a shortcut: either its width,
// summed from per-character advances, stays well inside the width (the
// margin covers kerning and glyph overhang), or it has no blank and no line
// break opportunity at all, so word wrap cannot break it. Everything else is
// laid out by Qt: rows near the edge or that wrap, rows with an ampersand, a
// line break, combining or right-to-left characters, and rows with
// characters the font itself lacks (drawn from a fallback font, whose line
// may be taller).
class TRowMeasure {
 public:
  TRowMeasure(const QFont& font, int width);

  [[nodiscard]] int Height(const QString& text);

 private:
  struct Glyph {
    float advance = 0;
    uint8_t state = 0;         // kUnknown, kSimple or kComplex
    uint8_t engineScript = 0;  // the script whose font engine draws it
    bool ownScript = false;    // false: takes on its neighbours' script
  };
  using ScriptSet = std::array<uint64_t, 3>;

  [[nodiscard]] int LaidOutHeight(const QString& text) const;
  [[nodiscard]] const Glyph& Lookup(char16_t c);
  [[nodiscard]] std::optional<int> OneLineHeight(const QString& text);

  QFontMetrics metrics_;
  QFontMetricsF metricsF_;
  QRawFont primary_;
  int width_;
  int fontHeight_;
  std::vector<Glyph> glyphs_;
  // The height of one line for each set of scripts (the set decides which
  // font engines a line uses); none where the shortcut proved unreliable.
  std::map<ScriptSet, std::optional<int>> lineHeights_;
};
