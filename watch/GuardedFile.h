#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "common/Result.h"

// A per-user file the program keeps, by the rules every such file follows:
// it is read with its size checked first (a larger one is never read), and
// nothing but a regular file is opened. A file its reader cannot use (larger
// than the bound, or refused by the reader) is logged once and moved aside
// to "<path>.bad" (replacing an older one). A file that cannot be read at
// all (no permission, not a regular file), or a bad one that cannot be
// moved aside, is logged and left alone, and this object never writes over
// it. A write takes a lock file beside it, reads the file again for the
// caller to merge, and puts the new text in place atomically (ReplaceUserFile).
// One object serves one thread at a time.
// Puts `bytes` in place of the per-user file `path`: a new file of its
// user's only (mode 0600), every write, the flush and the size checked, then
// renamed over the old one. A symbolic link at `path` is replaced itself,
// never followed. On a failure the old file stays exactly as it was.
TResult<void> ReplaceUserFile(const QString& path, const QByteArray& bytes);

class TGuardedFile {
 public:
  // Takes a file's bytes: a failure makes the file bad. Called only for a
  // file that exists and fits the bound.
  using TReader = std::function<TResult<void>(const QByteArray& bytes)>;

  // `what` names the file in the log ("favourites file").
  TGuardedFile(QString path, QString what, qint64 maxBytes, int lockWaitMs = 2000);

  [[nodiscard]] const QString& Path() const { return path_; }

  // Reads the file into `reader`. False when it was left alone; true when it
  // was read, missing, or bad and moved aside (the reader has not taken it).
  bool Read(const TReader& reader);

  // Under the lock: reads the file into `reader` (what another client wrote
  // meanwhile), then writes what `text` gives. A read-only file, a folder
  // that cannot be written, a file left alone: the file stays as it is and
  // the write fails; each new reason is logged once.
  TResult<void> Write(const TReader& reader, const std::function<QByteArray()>& text);

 private:
  void SetAside(const QString& why);
  void Refuse(const QString& why);
  TResult<void> WriteFailed(const QString& why);

  QString path_;
  QString what_;
  qint64 maxBytes_;
  int lockWaitMs_;
  std::optional<std::string> refusal_;  // why this object never writes the file
  QString lastLogged_;                  // the last failure to write that was logged
};
