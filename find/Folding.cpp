#include "find/Folding.h"

#include <algorithm>

namespace {

// Characters that NFKC and case folding leave as they are, but for ASCII
// capitals (made small here): printable ASCII, Japanese punctuation,
// hiragana and katakana without the voiced sound marks and the iteration
// marks that decompose, and the unified ideographs. Most rows of a
// Japanese list are made of these alone and take the short way.
bool IsStable(char16_t u) {
  return (u >= 0x20 && u < 0x7F) || (u >= 0x3001 && u <= 0x3029) || (u >= 0x3031 && u <= 0x3035) ||
         (u >= 0x3041 && u <= 0x3096) || (u >= 0x30A1 && u <= 0x30FC) ||
         (u >= 0x4E00 && u <= 0x9FFF);
}

bool IsDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\u3000';
}

// The katakana that have a hiragana of their own (ァ to ヶ, and the
// iteration marks ヽ ヾ) lie 0x60 above it.
void KatakanaToHiragana(QString& text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE) c = QChar(char16_t(u - 0x60));
  }
}

// The digit run of `text` from `at`: its end, and where its value's digits
// start (past leading zeros, keeping one digit).
struct DigitRun {
  qsizetype end;
  qsizetype significant;
};

DigitRun RunAt(QStringView text, qsizetype at) {
  qsizetype end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  qsizetype significant = at;
  while (significant + 1 < end && text[significant] == u'0') ++significant;
  return {end, significant};
}

// Compares two digit runs by value; leading zeros count only between
// equal values (`zeros` is set then, when it is still unset).
int CompareRuns(QStringView a, DigitRun ra, qsizetype ia, QStringView b, DigitRun rb, qsizetype ib,
                int& zeros) {
  const qsizetype lengthA = ra.end - ra.significant, lengthB = rb.end - rb.significant;
  if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
  const int digits = a.sliced(ra.significant, lengthA).compare(b.sliced(rb.significant, lengthB));
  if (digits != 0) return digits;
  const qsizetype zerosA = ra.significant - ia, zerosB = rb.significant - ib;
  if (zeros == 0 && zerosA != zerosB) zeros = zerosA < zerosB ? -1 : 1;
  return 0;
}

}  // namespace

QString FoldForFind(QStringView text) {
  QString folded;
  AppendFolded(text, folded);
  return folded;
}

void AppendFolded(QStringView text, QString& out) {
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return IsStable(c.unicode()); })) {
    // Capitals made small and katakana hiragana, one character at a time.
    const qsizetype at = out.size();
    out.append(text);
    for (QChar *c = out.data() + at, *end = out.data() + out.size(); c != end; ++c) {
      const char16_t u = c->unicode();
      if (u >= u'A' && u <= u'Z') {
        *c = QChar(char16_t(u + 0x20));
      } else if (u >= 0x30A1 && u <= 0x30F6) {
        *c = QChar(char16_t(u - 0x60));
      }
    }
    return;
  }
  QString folded = text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
  KatakanaToHiragana(folded);
  out += folded;
}

QStringList FindWords(QStringView query) {
  QStringList words;
  qsizetype start = 0;
  for (qsizetype at = 0; at <= query.size(); ++at) {
    if (at < query.size() && !IsBlank(query[at])) continue;
    if (at > start) words << FoldForFind(query.sliced(start, at - start));
    start = at + 1;
  }
  // Folding may make a blank of its own (a compatibility form of one).
  QStringList split;
  for (const QString& word : words) {
    for (const QString& part : word.split(u' ', Qt::SkipEmptyParts)) split << part;
  }
  return split;
}

bool HoldsAllWords(QStringView folded, const QStringList& words) {
  return std::all_of(words.begin(), words.end(),
                     [folded](const QString& word) { return folded.contains(word); });
}

int NaturalCompare(QStringView a, QStringView b) {
  qsizetype ia = 0, ib = 0;
  int zeros = 0;  // the first difference in leading zeros, the last tie-break
  while (ia < a.size() && ib < b.size()) {
    if (IsDigit(a[ia]) && IsDigit(b[ib])) {
      const DigitRun ra = RunAt(a, ia), rb = RunAt(b, ib);
      if (const int c = CompareRuns(a, ra, ia, b, rb, ib, zeros); c != 0) return c;
      ia = ra.end;
      ib = rb.end;
      continue;
    }
    if (a[ia] != b[ib]) return a[ia].unicode() < b[ib].unicode() ? -1 : 1;
    ++ia;
    ++ib;
  }
  if (ia < a.size()) return 1;
  if (ib < b.size()) return -1;
  return zeros;
}
