/*
 * Converts between code page 932 bytes and QString, through the Win32 calls on Windows and Qt's
 * codecs elsewhere. Both branches fall back alike: when no conversion can be had, bytes are read
 * as Latin-1 and text is written as UTF-8.
 */
#include "support/Cp932.h"

#ifdef Q_OS_WIN
// This Qt for Windows has no ICU, so its codecs know no code page 932; the
// system's own conversion does, as on every Windows.
#include <windows.h>

#include <climits>

namespace {
constexpr UINT kCodePage932 = 932;
}  // namespace

QString FromCp932(std::string_view bytes) {
  // MultiByteToWideChar treats a size of 0 as an error, so empty input is answered before the
  // call.
  if (bytes.empty()) return {};
  const int size = int(std::min<size_t>(bytes.size(), INT_MAX));
  // With no buffer the call only measures, in UTF-16 units; the second call fills a buffer of that
  // length. The two bytes 83 65 measure 1.
  const int length = MultiByteToWideChar(kCodePage932, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  QString text(length, Qt::Uninitialized);
  MultiByteToWideChar(kCodePage932, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                      length);
  return text;
}

std::string ToCp932(const QString& text) {
  if (text.isEmpty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
  const int size = int(text.size());
  // Given an explicit size, the call counts no terminating zero, so length is the exact byte
  // count.
  const int length = WideCharToMultiByte(kCodePage932, 0, wide, size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return text.toStdString();
  std::string bytes(size_t(length), '\0');
  WideCharToMultiByte(kCodePage932, 0, wide, size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

#else
#include <QStringDecoder>
#include <QStringEncoder>

QString FromCp932(std::string_view bytes) {
  QStringDecoder decoder("windows-31j");
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string ToCp932(const QString& text) {
  QStringEncoder encoder("windows-31j");
  if (!encoder.isValid()) return text.toStdString();
  QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), size_t(bytes.size()));
}
#endif
