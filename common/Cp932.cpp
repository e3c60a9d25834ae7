/*
 * Converts between CP932 bytes and QString with a fresh Qt converter per call.
 */
#include "common/Cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString FromCp932(std::string_view bytes) {
  QStringDecoder decoder("windows-31j");
  // Without the codec, each byte becomes one Latin-1 character.
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string ToCp932(const QString& text) {
  QStringEncoder encoder("windows-31j");
  // Without the codec, the result is UTF-8.
  if (!encoder.isValid()) return text.toStdString();
  QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), size_t(bytes.size()));
}
