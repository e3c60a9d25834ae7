#include "server/RowLayout.h"

#include <QChar>
#include <QFontInfo>
#include <QRect>
#include <QTextBoundaryFinder>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/Cp932.h"

namespace {

// The first byte of a double-byte character. A second byte may fall in
// these ranges too, so only a scan from a known character start can tell.
bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

std::string_view RowShownBytes(std::string_view bytes) {
  if (bytes.size() <= kMaxShownRowBytes) return bytes;
  std::size_t end = 0;
  while (end < kMaxShownRowBytes) {
    const std::size_t next = end + (IsLeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1);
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

// Whether Qt's word wrap could break the text anywhere: at a blank or at a
// line break opportunity (between words, or between two Japanese characters).
// A text without one stays a single line however wide it is.
bool CanBreak(const QString& text) {
  for (const QChar c : text) {
    if (c.isSpace()) return true;
  }
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
  const qsizetype next = lines.toNextBoundary();
  return next > 0 && next < text.size();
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
  if (const std::optional<int> oneLine = OneLineHeight(text)) return fontHeight_ + *oneLine;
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
    // Qt lays Latin text out in the engine of the common script.
    const int script = ch.script();
    glyph.engineScript = uint8_t(script <= QChar::Script_Latin ? QChar::Script_Common : script);
    glyph.ownScript = script > QChar::Script_Common;
  }
  return glyph;
}

std::optional<int> TRowMeasure::OneLineHeight(const QString& text) {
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
  if (sum + Margin(sum) > width_ && CanBreak(text)) return std::nullopt;
  if (!anyScript) scripts[QChar::Script_Common / 64] |= uint64_t(1) << (QChar::Script_Common % 64);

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
