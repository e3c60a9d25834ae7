#include "rows/RowLayout.h"

#include <QChar>
#include <QFontInfo>
#include <QRect>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/Cp932Bytes.h"
#include "support/Cp932.h"

std::string_view RowShownBytes(std::string_view bytes) {
  if (bytes.size() <= kMaxShownRowBytes) return bytes;
  std::size_t end = 0;
  while (end < kMaxShownRowBytes) {
    const std::size_t next =
        end + (IsCp932LeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1);
    if (next > kMaxShownRowBytes) break;
    end = next;
  }
  return bytes.substr(0, end);
}

namespace {

// Bytes that code page 932 maps to the same code point: printable ASCII and
// the line controls. (Not every byte below 0x80: the decoder swaps a few
// control codes, 0x1A, 0x1C and 0x7F among them.)
bool IsPlainAscii(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte > 0x7E) && byte != '\t' && byte != '\n' && byte != '\r') {
      return false;
    }
  }
  return true;
}

QString WithLineFeeds(QString text) {
  if (!text.contains(u'\r')) return text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

}  // namespace

QString RowDisplayText(std::string_view bytes) {
  return TRowTextDecoder().Text(bytes);
}

TRowTextDecoder::TRowTextDecoder() : decoder_("windows-31j") {}

QString TRowTextDecoder::Text(std::string_view bytes) {
  const std::string_view shown = RowShownBytes(bytes);
  if (IsPlainAscii(shown)) {
    return WithLineFeeds(QString::fromLatin1(shown.data(), qsizetype(shown.size())));
  }
  if (!decoder_.isValid()) return WithLineFeeds(FromCp932(shown));
  QString text = decoder_.decode(QByteArrayView(shown.data(), qsizetype(shown.size())));
  // A row that ends inside a double-byte character must not leave its first
  // byte waiting in front of the next row.
  decoder_.resetState();
  // The decoder makes room for a character per byte; a list keeps its rows'
  // texts, so the half that double-byte characters leave empty goes.
  text.squeeze();
  return WithLineFeeds(std::move(text));
}

namespace {

enum : uint8_t { kUnknown, kSimple, kComplex };

static_assert(QChar::ScriptCount <= 3 * 64, "script set too small");

// Wide enough that nothing wraps.
constexpr int kUnbounded = std::numeric_limits<int>::max() / 4;

int FontPixelHeight(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Room left for what summed advances miss: kerning (nearly always negative,
// but not always), rounding and the last glyph's overhang.
double Margin(double textWidth) {
  return 3.0 + textWidth / 32.0;
}

// Characters whose width is simply their advance: no control or format
// characters, no separators that break lines, no combining marks, nothing
// written right to left, no mnemonic ampersand.
bool IsPlain(QChar c) {
  if (c == u'&' || c.isSurrogate()) return false;
  switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      break;
  }
  switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
    case QChar::DirWS:
      return c.script() != QChar::Script_Unknown;
    default:
      return false;
  }
}

}  // namespace

TRowMeasure::TRowMeasure(const QFont& font, int width)
    : metrics_(font),
      metricsF_(font),
      primary_(QRawFont::fromFont(font)),
      width_(width),
      fontHeight_(FontPixelHeight(font)),
      glyphs_(size_t(1) << 16) {}

int TRowMeasure::Height(const QString& text) {
  if (const std::optional<int> height = ShortcutHeight(text)) return fontHeight_ + *height;
  return fontHeight_ + LaidOutHeight(text);
}

int TRowMeasure::LaidOutHeight(const QString& text) const {
  // An empty text still measures one line, as in a classic list box.
  return metrics_.boundingRect(QRect(0, 0, width_, 0), kRowTextFlags, text).height();
}

const TRowMeasure::Glyph& TRowMeasure::Lookup(char16_t c) {
  Glyph& glyph = glyphs_[c];
  if (glyph.state == kUnknown) {
    const QChar ch(c);
    const bool plain = IsPlain(ch) && primary_.supportsCharacter(ch);
    glyph.state = plain ? kSimple : kComplex;
    glyph.advance = plain ? float(metricsF_.horizontalAdvance(ch)) : 0;
    glyph.overhang = plain ? float(std::max(0.0, -metricsF_.rightBearing(ch))) : 0;
    // Qt lays Latin text out in the engine of the common script.
    const int script = ch.script();
    glyph.script = uint8_t(script);
    glyph.engineScript = uint8_t(script <= QChar::Script_Latin ? QChar::Script_Common : script);
    glyph.ownScript = script > QChar::Script_Common;
    if (glyph.ownScript && scriptSample_[glyph.script] == 0) scriptSample_[glyph.script] = c;
  }
  return glyph;
}

std::optional<int> TRowMeasure::ShortcutHeight(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  double sum = 0;
  ScriptSet scripts{};
  bool anyScript = false;
  for (const QChar c : text) {
    const Glyph& glyph = Lookup(c.unicode());
    if (glyph.state != kSimple) return std::nullopt;
    sum += glyph.advance;
    if (glyph.ownScript) {
      scripts[glyph.engineScript / 64] |= uint64_t(1) << (glyph.engineScript % 64);
      anyScript = true;
    }
  }
  if (!anyScript) scripts[QChar::Script_Common / 64] |= uint64_t(1) << (QChar::Script_Common % 64);
  if (sum + Margin(sum) <= width_) return OneLineHeight(text, sum, scripts);
  return WrappedHeight(text, sum, scripts);
}

std::optional<int> TRowMeasure::OneLineHeight(const QString& text, double sum,
                                              const ScriptSet& scripts) {
  const auto known = lineHeights_.find(scripts);
  if (known != lineHeights_.end()) return known->second;
  // First row with these scripts: let Qt lay it out on one line, and trust
  // the shortcut for them only if Qt's width is not above the summed one
  // (its bounding width is rounded up) nor far below it.
  if (text.back().isSpace()) return std::nullopt;  // trailing blanks are not counted by Qt
  const QRect laidOut = metrics_.boundingRect(QRect(0, 0, kUnbounded, 0), kRowTextFlags, text);
  std::optional<int> height;
  if (laidOut.width() <= sum + 1 && laidOut.width() >= sum - Margin(sum)) {
    height = laidOut.height();
  }
  lineHeights_.emplace(scripts, height);
  return height;
}

std::optional<int> TRowMeasure::WrappedHeight(const QString& text, double sum,
                                              const ScriptSet& scripts) {
  if (!MarkBreaks(text)) return OneLineHeight(text, sum, scripts);
  if (!FillBoxes(text)) return std::nullopt;
  // Summed advances with every pair's kerning are Qt's own widths but for
  // shaping that spans more than two characters (ligatures of three).
  constexpr double kTolerance = 1.0;
  const std::optional<int> lines = CountWrappedLines(boxes_, width_, kTolerance);
  if (!lines) return std::nullopt;
  return HeightOfLines(text, scripts, *lines);
}

bool TRowMeasure::MarkBreaks(const QString& text) {
  const qsizetype count = text.size();
  boxes_.assign(size_t(count), TCharBox{});
  // Where Qt's word wrap may break: at a blank, or at a line break
  // opportunity (between words, or between two Japanese characters). A text
  // without one stays a single line however wide it is.
  bool canBreak = false;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < count; at = breaks.toNextBoundary()) {
    boxes_[size_t(at)].breakBefore = true;
    canBreak = true;
  }
  for (const QChar c : text) canBreak = canBreak || c.isSpace();
  return canBreak;
}

bool TRowMeasure::FillBoxes(const QString& text) {
  // Qt lays each run of one script out as one item, in that script's font
  // engine; characters of the common script join the run before them, or
  // the first run when they lead.
  const qsizetype count = text.size();
  uint8_t script = QChar::Script_Common;
  for (const QChar c : text) {
    const Glyph& glyph = glyphs_[c.unicode()];
    if (glyph.ownScript) {
      script = glyph.script;
      break;
    }
  }
  runScripts_.assign(size_t(count), 0);
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t c = text[i].unicode();
    const Glyph& glyph = glyphs_[c];
    if (glyph.ownScript) {
      script = glyph.script;
    } else if (!SameAdvanceIn(script, c)) {
      return false;
    }
    runScripts_[size_t(i)] = script;
    TCharBox& box = boxes_[size_t(i)];
    box.advance = glyph.advance;
    box.overhang = glyph.overhang;
    box.space = text[i].isSpace() && text[i].decompositionTag() != QChar::NoBreak;
  }
  for (qsizetype i = 0; i + 1 < count; ++i) {
    // Kerning between two characters of one item widens or narrows the first.
    if (runScripts_[size_t(i)] == runScripts_[size_t(i + 1)]) {
      boxes_[size_t(i)].advance += Kerning(text[i].unicode(), text[i + 1].unicode());
    }
  }
  return true;
}

std::optional<int> TRowMeasure::HeightOfLines(const QString& text, const ScriptSet& scripts,
                                              int lines) {
  // The lines' height: Qt's for the first rows with as many lines in these
  // scripts, trusted once three of them agree.
  constexpr int kAgreeing = 3;
  LinesHeight& known = wrappedHeights_[{scripts, lines}];
  if (known.unreliable) return std::nullopt;
  if (known.agreed >= kAgreeing) return known.height;
  const int laidOut = LaidOutHeight(text);
  if (known.agreed == 0) {
    known.height = laidOut;
  } else if (known.height != laidOut) {
    known.unreliable = true;
  }
  ++known.agreed;
  return laidOut;
}

float TRowMeasure::Kerning(char16_t first, char16_t second) {
  const uint32_t key = uint32_t(first) << 16 | second;
  const auto known = kerning_.find(key);
  if (known != kerning_.end()) return known->second;
  const QChar pair[2] = {QChar(first), QChar(second)};
  const float kerning = float(metricsF_.horizontalAdvance(QString(pair, 2))) -
                        glyphs_[first].advance - glyphs_[second].advance;
  kerning_.emplace(key, kerning);
  return kerning;
}

bool TRowMeasure::SameAdvanceIn(uint8_t script, char16_t c) {
  if (script <= QChar::Script_Latin) return true;  // the common script's own engine
  const uint32_t key = uint32_t(script) << 16 | c;
  const auto known = sameAdvance_.find(key);
  if (known != sameAdvance_.end()) return known->second;
  // Drawn after a character of that script, it is in that script's engine.
  const char16_t sample = scriptSample_[script];
  bool same = false;
  if (sample != 0) {
    const QChar pair[2] = {QChar(sample), QChar(c)};
    const double inScript = metricsF_.horizontalAdvance(QString(pair, 2)) - glyphs_[sample].advance;
    same = inScript == double(glyphs_[c].advance);
  }
  sameAdvance_.emplace(key, same);
  return same;
}
