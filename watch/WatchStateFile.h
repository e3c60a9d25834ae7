#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "common/Result.h"
#include "resume/WatchState.h"

// The per-user state file that keeps resume positions and watched marks,
// written as one line of JSON (10,000 recordings take about 2.2 MB):
//
//   {"version": 1, "recordings": [{"server": "192.168.0.2:40001",
//     "folders": ["..."], "name": "...", "length": 1800, "position": 754,
//     "watched": false, "lastPlayed": 1767225600}, ...]}
//
// The byte strings (server, folder names and row text: code page 932 bytes)
// are JSON strings of their bytes read as Latin-1: each byte is the
// character of its own number, U+0000 to U+00FF. ASCII reads as itself and
// every byte comes back exactly; a character above U+00FF makes the file bad.
//
// A file that cannot be used (not JSON, empty, another version, another
// shape, larger than kMaxBytes: a larger one is refused by its size, unread)
// is logged once and moved aside to "<path>.bad" (replacing an older one),
// and the state starts empty. A file that cannot be read at all (no
// permission, not a regular file), or a bad one that cannot be moved aside,
// is logged and left alone, and this object never writes over it.
//
// Both calls wait for the disk (for 10,000 recordings a load takes some
// 30 ms, a save some 100 ms); one object serves one thread at a time.
class TWatchStateFile {
 public:
  static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
  static constexpr int kVersion = 1;
  // How long a save waits for another client's save of the same file.
  static constexpr int kLockWaitMs = 2000;

  explicit TWatchStateFile(QString path);
  [[nodiscard]] const QString& Path() const { return path_; }

  // The entries in the file; empty when there is none or it cannot be used.
  [[nodiscard]] TWatchState Load();

  // Writes `state` into the file atomically (a new file renamed over the
  // old), after merging into `state` what the file holds now (another
  // client's entries). Entries the file could not hold within kMaxBytes go,
  // least recently played first, from `state` too. A read-only file, a
  // folder that cannot be written, or a file this object left alone: the
  // file stays as it is and the save fails; each new reason is logged once.
  TResult<void> Save(TWatchState& state);

  // The file's text for `state`.
  [[nodiscard]] static QByteArray ToJson(const TWatchState& state);

 private:
  // What the file holds now: a bad file is moved aside (giving none), an
  // unreadable one sets refusal_ (giving nothing at all).
  [[nodiscard]] std::optional<TWatchState> ReadNow();
  void SetAside(const QString& why);
  void Refuse(const QString& why);
  TResult<void> WriteFailed(const QString& why);
  TResult<void> WriteLocked(TWatchState& state);

  QString path_;
  std::optional<std::string> refusal_;  // why this object never writes the file
  QString lastLogged_;                  // the last failure to write that was logged
};
