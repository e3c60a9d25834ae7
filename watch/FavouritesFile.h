#pragma once

#include <QByteArray>
#include <QString>

#include "channels/Favourites.h"
#include "common/Result.h"
#include "watch/GuardedFile.h"

// The per-user file of favourite channels, beside the state file of resume
// positions and by its rules (TGuardedFile: size-checked read, a bad file
// kept as "<path>.bad", an unreadable or read-only one left alone, a locked,
// merged, atomic write), one line of JSON:
//
//   {"version": 1, "channels": [{"server": "192.168.0.2:40001", "space": 0,
//     "name": "...", "favourite": true, "changed": 1767225600}, ...]}
//
// An entry with "favourite": false is an unmark kept so that a merge with an
// older copy does not bring the mark back. The byte strings (server and row
// text: code page 932 bytes) are JSON strings of their bytes read as
// Latin-1, each byte the character of its own number; a character above
// U+00FF makes the file bad. Both calls wait for the disk; one object serves
// one thread at a time.
class TFavouritesFile {
 public:
  static constexpr qint64 kMaxBytes = 1024 * 1024;
  static constexpr int kVersion = 1;

  explicit TFavouritesFile(QString path);
  [[nodiscard]] const QString& Path() const { return file_.Path(); }

  // The favourites in the file; none when there is no file or it cannot be used.
  [[nodiscard]] TFavourites Load();

  // Writes `favourites`, changes made here, into the file over what it
  // holds now (TFavourites::Apply: another client's later changes stay),
  // and gives back in `favourites` what was written. Entries the file could
  // not hold within kMaxBytes go from `favourites` too, in the bound's order.
  TResult<void> Save(TFavourites& favourites);

  // The file's text for `favourites`.
  [[nodiscard]] static QByteArray ToJson(const TFavourites& favourites);
  // The favourites of a file's text, or why it cannot be used.
  [[nodiscard]] static TResult<TFavourites> FromJson(const QByteArray& bytes);

 private:
  TGuardedFile file_;
};
