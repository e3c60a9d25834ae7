#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text as the find box compares it: compatibility forms composed (NFKC:
// full-width letters and digits become ASCII, half-width katakana
// full-width, "㈱" becomes "(株)", the ideographic blank a blank), letter
// case folded, and katakana made hiragana. Text of characters that these
// leave alone but for ASCII capitals and katakana (ASCII, kana, kanji,
// Japanese punctuation) takes a shortcut to the same result.
[[nodiscard]] QString FoldForFind(QStringView text);
// The same, put at the end of `out`: text of those characters alone
// (most rows) is folded there without a copy of its own.
void AppendFolded(QStringView text, QString& out);

// The words of a query, each folded: the query split at blanks (ASCII
// blanks and tabs, the ideographic blank), empty words dropped. No words:
// the query asks for everything.
[[nodiscard]] QStringList FindWords(QStringView query);

// Whether folded text holds every word (folded, as FindWords gives them),
// in any order.
[[nodiscard]] bool HoldsAllWords(QStringView folded, const QStringList& words);

// Natural order of two folded texts: runs of ASCII digits compare as
// numbers (第2話 before 第10話; full-width digits are ASCII once folded),
// everything else character by character. Negative, 0 or positive as `a`
// comes before, with or after `b`. Equal numbers with more leading zeros
// come after ("1" < "01").
[[nodiscard]] int NaturalCompare(QStringView a, QStringView b);
