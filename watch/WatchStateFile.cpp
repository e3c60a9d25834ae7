/*
 * Converts the watch state to JSON and back, and keeps it in a file that several clients may
 * write. Reading goes from ReadStateFile through StateOf, RecordingOf and KeyOf, which give either
 * a value or a text saying what is wrong; ReadNow turns the outcome into entries, an empty state
 * or a refusal. Saving takes the lock, reads the file again by the same path, merges, trims to the
 * size bound and replaces the file through ReplaceUserFile. A refusal, once set, is never cleared,
 * and every later Save of that object fails with it.
 */
#include "watch/WatchStateFile.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLockFile>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "support/Log.h"
#include "watch/GuardedFile.h"

namespace {

using TRecording = std::pair<TWatchKey, TWatchEntry>;

// --- The byte strings as Latin-1 text, and back.

[[nodiscard]] QString TextOf(const std::string& bytes) {
  // The length is passed on, so a zero byte inside the string does not end the text.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Undoes TextOf. An empty string is a valid result, so callers test the optional and not the
// length.
[[nodiscard]] std::optional<std::string> BytesOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c.unicode());
  }
  return bytes;
}

// A whole number from `low` to `high` (low above the smallest qint64).
[[nodiscard]] std::optional<qint64> IntegerOf(const QJsonValue& value, qint64 low, qint64 high) {
  if (!value.isDouble()) return std::nullopt;
  // toInteger gives its default for a number that is not whole or does not fit, such as 1.5. The
  // default here lies below every permitted `low`, so the range test turns those away too.
  const qint64 n = value.toInteger(std::numeric_limits<qint64>::min());
  if (n < low || n > high) return std::nullopt;
  return n;
}

// --- Reading.

[[nodiscard]] TResult<TWatchKey> KeyOf(const QJsonObject& o) {
  TWatchKey key;
  const auto server = BytesOf(o.value("server"));
  const auto name = BytesOf(o.value("name"));
  // The upper bound is what makes the cast to int32_t below lossless.
  const auto length = IntegerOf(o.value("length"), 1, std::numeric_limits<int32_t>::max());
  if (!server) return Fail("no server");
  if (!name) return Fail("no name");
  if (!length) return Fail("no length of 1 s or more");
  const QJsonValue folders = o.value("folders");
  if (!folders.isArray()) return Fail("no list of folders");
  // An empty list passes and gives a key without folders; one unusable folder fails the whole key.
  for (const QJsonValue& folder : folders.toArray()) {
    auto bytes = BytesOf(folder);
    if (!bytes) return Fail("a folder that is no byte string");
    key.folders.push_back(std::move(*bytes));
  }
  key.server = std::move(*server);
  key.name = std::move(*name);
  key.length = static_cast<int32_t>(*length);
  return key;
}

[[nodiscard]] TResult<TRecording> RecordingOf(const QJsonValue& value) {
  if (!value.isObject()) return Fail("not an object");
  const QJsonObject o = value.toObject();
  TResult<TWatchKey> key = KeyOf(o);
  if (!key) return Fail(key.Error());
  // The key is read first because its length bounds the position: with length 1800, 1800 is
  // accepted and 1801 refused. The bound also keeps the position within int32_t.
  const auto position = IntegerOf(o.value("position"), 0, key->length);
  const QJsonValue watched = o.value("watched");
  // One above the smallest qint64, which IntegerOf needs for itself as the mark of a number it
  // cannot take.
  constexpr qint64 kEarliest = std::numeric_limits<qint64>::min() + 1;
  const auto lastPlayed =
      IntegerOf(o.value("lastPlayed"), kEarliest, std::numeric_limits<qint64>::max());
  if (!position) return Fail("no position within the length");
  if (!watched.isBool()) return Fail("no watched mark");
  if (!lastPlayed) return Fail("no time it was last played");
  return TRecording{std::move(key.Value()),
                    TWatchEntry{static_cast<int32_t>(*position), watched.toBool(), *lastPlayed}};
}

// All or nothing: a single unusable recording fails the whole text, and ReadNow then moves the
// file aside instead of keeping the recordings that were fine.
[[nodiscard]] TResult<TWatchState> StateOf(const QByteArray& bytes) {
  if (bytes.isEmpty()) return Fail("empty");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    return Fail("not JSON: " + error.errorString().toStdString() + " at byte " +
                std::to_string(error.offset));
  }
  if (!document.isObject()) return Fail("not a JSON object");
  const QJsonObject root = document.object();
  // Checked before the recordings, so a file of another version is reported by its version and not
  // by some difference in shape.
  const auto version = IntegerOf(root.value("version"), 0, std::numeric_limits<int32_t>::max());
  if (!version) return Fail("no version number");
  if (*version != TWatchStateFile::kVersion) {
    return Fail("version " + std::to_string(*version) + ", where this client reads version " +
                std::to_string(TWatchStateFile::kVersion));
  }
  const QJsonValue recordings = root.value("recordings");
  if (!recordings.isArray()) return Fail("no list of recordings");
  const QJsonArray list = recordings.toArray();
  std::vector<TRecording> entries;
  entries.reserve(static_cast<std::size_t>(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    TResult<TRecording> recording = RecordingOf(list.at(i));
    if (!recording) {
      return Fail("recording " + std::to_string(i + 1) + ": " + recording.Error());
    }
    entries.push_back(std::move(recording.Value()));
  }
  TWatchState state;
  state.Merge(std::move(entries));
  return state;
}

enum class TFound { Missing, Read, Bad, Unreadable };
struct TFileRead {
  TFound found = TFound::Missing;
  TWatchState state;
  QString why;
};

// Reads the file with its size checked first: a larger one than the bound
// is never read, and nothing but a regular file is opened (a pipe would block).
[[nodiscard]] TFileRead ReadStateFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {TFound::Missing, {}, {}};
  if (!info.isFile()) return {TFound::Unreadable, {}, "not a regular file"};
  if (info.size() > TWatchStateFile::kMaxBytes) {
    return {TFound::Bad,
            {},
            QString("%1 bytes, more than %2").arg(info.size()).arg(TWatchStateFile::kMaxBytes)};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // The file may have gone between the check above and the open; that counts as missing, not as
    // a reason to refuse.
    if (!file.exists()) return {TFound::Missing, {}, {}};
    return {TFound::Unreadable, {}, file.errorString()};
  }
  // Asks for one byte more than the bound, so a file that grew after its size was checked shows up
  // as too large instead of being cut off and parsed.
  const QByteArray bytes = file.read(TWatchStateFile::kMaxBytes + 1);
  if (file.error() != QFileDevice::NoError) return {TFound::Unreadable, {}, file.errorString()};
  if (bytes.size() > TWatchStateFile::kMaxBytes) {
    return {TFound::Bad, {}, QString("more than %1 bytes").arg(TWatchStateFile::kMaxBytes)};
  }
  TResult<TWatchState> state = StateOf(bytes);
  if (!state) return {TFound::Bad, {}, QString::fromStdString(state.Error())};
  return {TFound::Read, std::move(state.Value()), {}};
}

// --- Writing.

// A file its user made read-only is left alone. The superuser may write any
// file, and renaming a new file over one needs only the folder's permission,
// so a file that grants writing to nobody counts as read-only for everyone.
[[nodiscard]] bool ReadOnlyFile(const QString& path) {
  const QFileInfo info(path);
  // A missing file must pass, or the first save could never create it.
  if (!info.exists()) return false;
  constexpr QFileDevice::Permissions kAnyWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return (info.permissions() & kAnyWrite) == 0 || !info.isWritable();
}

// The file's text for `state`, with the least recently played dropped from
// `state` while the text is larger than the bound (so Load takes it back).
[[nodiscard]] QByteArray FittedJson(TWatchState& state) {
  QByteArray bytes = TWatchStateFile::ToJson(state);
  // Each pass keeps the share of entries that would fit if all took equal room: 10,000 entries in
  // 20 MiB against 16 MiB keep 8,000. Entries differ in size, so another pass may follow; the cap
  // of Size() - 1 makes every pass drop at least one, and the test for Empty keeps that from
  // wrapping below zero.
  while (bytes.size() > TWatchStateFile::kMaxBytes && !state.Empty()) {
    const double share = static_cast<double>(TWatchStateFile::kMaxBytes) / bytes.size();
    const auto keep = static_cast<std::size_t>(share * static_cast<double>(state.Size()));
    state.KeepAtMost(std::min(keep, state.Size() - 1));
    bytes = TWatchStateFile::ToJson(state);
  }
  return bytes;
}

}  // namespace

TWatchStateFile::TWatchStateFile(QString path) : path_(std::move(path)) {}

TWatchState TWatchStateFile::Load() {
  std::optional<TWatchState> state = ReadNow();
  return state ? std::move(*state) : TWatchState{};
}

std::optional<TWatchState> TWatchStateFile::ReadNow() {
  TFileRead read = ReadStateFile(path_);
  switch (read.found) {
    case TFound::Missing:
      return TWatchState{};
    case TFound::Read:
      return std::move(read.state);
    case TFound::Bad:
      SetAside(read.why);
      // SetAside reports a failed move only through refusal_. After a successful move the path is
      // free, and an empty state lets a save write a new file there.
      if (refusal_) return std::nullopt;
      return TWatchState{};
    case TFound::Unreadable:
      Refuse("cannot be read (" + read.why + ")");
      return std::nullopt;
  }
  return std::nullopt;
}

void TWatchStateFile::SetAside(const QString& why) {
  const QString aside = path_ + ".bad";
  QFile older(aside);
  // QFile::rename does not replace an existing file, so the older copy has to go first.
  if (older.exists() && !older.remove()) {
    Refuse("cannot be used (" + why + ") nor moved aside to " + aside + " (" + older.errorString() +
           ")");
    return;
  }
  QFile file(path_);
  if (!file.rename(aside)) {
    Refuse("cannot be used (" + why + ") nor moved aside to " + aside + " (" + file.errorString() +
           ")");
    return;
  }
  qCWarning(lcTavelin).noquote() << "The state file " + path_ + " cannot be used (" + why +
                                        "); it is kept as " + aside + " and the state starts empty";
}

void TWatchStateFile::Refuse(const QString& why) {
  const QString text = "The state file " + path_ + " " + why + "; it is left alone";
  qCWarning(lcTavelin).noquote() << text;
  refusal_ = text.toStdString();
}

TResult<void> TWatchStateFile::WriteFailed(const QString& why) {
  const QString text = "Cannot write the state file " + path_ + ": " + why;
  // Only the log line is held back when the reason repeats; the caller gets the failure each time.
  // A successful write clears lastLogged_, so the same reason is logged again after it.
  if (text != lastLogged_) qCWarning(lcTavelin).noquote() << text;
  lastLogged_ = text;
  return Fail(text.toStdString());
}

TResult<void> TWatchStateFile::Save(TWatchState& state) {
  if (refusal_) return Fail(*refusal_);
  if (ReadOnlyFile(path_)) return WriteFailed("it is read-only");
  // Another client's save of the same file waits for this one, and this one
  // for it. A folder where no lock can be made cannot take the file either:
  // writing then says why.
  QLockFile lock(path_ + ".lock");
  if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
    return WriteFailed("another client is writing it");
  }
  // The lock is held until this returns, which makes the read, merge and replacement one step for
  // clients that take it. Without it, entries another client wrote after the read would be lost.
  return WriteLocked(state);
}

TResult<void> TWatchStateFile::WriteLocked(TWatchState& state) {
  std::optional<TWatchState> onDisk = ReadNow();
  // ReadNow gives nothing only with refusal_ set, so it can be dereferenced here.
  if (!onDisk) return Fail(*refusal_);
  // Merging and trimming change the caller's state, and it stays changed even when the write then
  // fails.
  state.Merge(*onDisk);
  const TResult<void> written = ReplaceUserFile(path_, FittedJson(state));
  if (!written) return WriteFailed(QString::fromStdString(written.Error()));
  lastLogged_.clear();
  return {};
}

QByteArray TWatchStateFile::ToJson(const TWatchState& state) {
  QJsonArray recordings;
  for (const auto& [key, entry] : state.Entries()) {
    QJsonArray folders;
    for (const std::string& folder : key.folders) folders.append(TextOf(folder));
    // These names and value types must match what KeyOf and RecordingOf read; otherwise the next
    // load finds the file bad and moves it aside.
    recordings.append(QJsonObject{
        {"server", TextOf(key.server)},
        {"folders", folders},
        {"name", TextOf(key.name)},
        {"length", key.length},
        {"position", entry.position},
        {"watched", entry.watched},
        {"lastPlayed", static_cast<qint64>(entry.lastPlayed)},
    });
  }
  const QJsonObject root{{"version", kVersion}, {"recordings", recordings}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
