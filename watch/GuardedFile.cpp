#include "watch/GuardedFile.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QLockFile>
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/FileReplace.h"
#include "support/Log.h"

namespace {

enum class TFound { Missing, Read, Bad, Unreadable };
struct TFileBytes {
  TFound found = TFound::Missing;
  QByteArray bytes;
  QString why;
};

// The file's bytes, its size checked first: a larger one than the bound is
// never read, and nothing but a regular file is opened (a pipe would block).
[[nodiscard]] TFileBytes ReadBounded(const QString& path, qint64 maxBytes) {
  const QFileInfo info(path);
  if (!info.exists()) return {TFound::Missing, {}, {}};
  if (!info.isFile()) return {TFound::Unreadable, {}, "not a regular file"};
  if (info.size() > maxBytes) {
    return {TFound::Bad, {}, QString("%1 bytes, more than %2").arg(info.size()).arg(maxBytes)};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) return {TFound::Missing, {}, {}};
    return {TFound::Unreadable, {}, file.errorString()};
  }
  QByteArray bytes = file.read(maxBytes + 1);
  if (file.error() != QFileDevice::NoError) return {TFound::Unreadable, {}, file.errorString()};
  if (bytes.size() > maxBytes)
    return {TFound::Bad, {}, QString("more than %1 bytes").arg(maxBytes)};
  return {TFound::Read, std::move(bytes), {}};
}

// A file its user made read-only is left alone. The superuser may write any
// file, and renaming a new file over one needs only the folder's permission,
// so a file that grants writing to nobody counts as read-only for everyone.
[[nodiscard]] bool ReadOnlyFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  constexpr QFileDevice::Permissions kAnyWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return (info.permissions() & kAnyWrite) == 0 || !info.isWritable();
}

}  // namespace

TResult<void> ReplaceUserFile(const QString& path, const QByteArray& bytes) {
#ifdef _WIN32
  const std::filesystem::path target(path.toStdWString());
#else
  const std::filesystem::path target(QFile::encodeName(path).toStdString());
#endif
  return WriteFileAtomically(
      target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
}

TGuardedFile::TGuardedFile(QString path, QString what, qint64 maxBytes, int lockWaitMs)
    : path_(std::move(path)),
      what_(std::move(what)),
      maxBytes_(maxBytes),
      lockWaitMs_(lockWaitMs) {}

bool TGuardedFile::Read(const TReader& reader) {
  if (refusal_) return false;
  TFileBytes read = ReadBounded(path_, maxBytes_);
  if (read.found == TFound::Read) {
    const TResult<void> taken = reader(read.bytes);
    if (taken) return true;
    read = {TFound::Bad, {}, QString::fromStdString(taken.Error())};
  }
  switch (read.found) {
    case TFound::Bad:
      SetAside(read.why);
      return !refusal_;
    case TFound::Unreadable:
      Refuse("cannot be read (" + read.why + ")");
      return false;
    default:
      return true;
  }
}

void TGuardedFile::SetAside(const QString& why) {
  const QString aside = path_ + ".bad";
  QFile older(aside);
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
  qCWarning(lcTavelin).noquote() << "The " + what_ + " " + path_ + " cannot be used (" + why +
                                        "); it is kept as " + aside + " and starts empty";
}

void TGuardedFile::Refuse(const QString& why) {
  const QString text = "The " + what_ + " " + path_ + " " + why + "; it is left alone";
  qCWarning(lcTavelin).noquote() << text;
  refusal_ = text.toStdString();
}

TResult<void> TGuardedFile::WriteFailed(const QString& why) {
  const QString text = "Cannot write the " + what_ + " " + path_ + ": " + why;
  if (text != lastLogged_) qCWarning(lcTavelin).noquote() << text;
  lastLogged_ = text;
  return Fail(text.toStdString());
}

TResult<void> TGuardedFile::Write(const TReader& reader, const std::function<QByteArray()>& text) {
  if (refusal_) return Fail(*refusal_);
  if (ReadOnlyFile(path_)) return WriteFailed("it is read-only");
  // Another client's write of the same file waits for this one, and this one
  // for it. A folder where no lock can be made cannot take the file either:
  // writing then says why.
  QLockFile lock(path_ + ".lock");
  if (!lock.tryLock(lockWaitMs_) && lock.error() == QLockFile::LockFailedError) {
    return WriteFailed("another client is writing it");
  }
  if (!Read(reader)) return Fail(*refusal_);
  const TResult<void> written = ReplaceUserFile(path_, text());
  if (!written) return WriteFailed(QString::fromStdString(written.Error()));
  lastLogged_.clear();
  return {};
}
