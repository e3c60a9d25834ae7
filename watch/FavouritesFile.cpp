/*
 * Turns a set of favourites into a JSON document and back, and hands both directions to a
 * size-bounded file object. Loading takes a document whole or not at all, and gives an empty set
 * when it cannot be used. Saving combines the caller's favourites with those parsed from disk,
 * then produces the text from the combined set, shortened to fit the bound. The combining callback
 * and the text callback share the caller's set, so the caller ends up holding what the text was
 * made from.
 */
#include "watch/FavouritesFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TFavourite = std::pair<TChannelKey, TFavouriteEntry>;

// --- The byte strings as Latin-1 text, and back.

[[nodiscard]] QString TextOf(const std::string& bytes) {
  // Each byte becomes the character of the same value, so bytes that are not valid UTF-8 survive
  // the trip through JSON: byte 0xE9 becomes U+00E9, and BytesOf makes it one byte again.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

[[nodiscard]] std::optional<std::string> BytesOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    // TextOf never produces such a character, and a plain cast would quietly change it: U+0141
    // would become 0x41, an "A".
    if (c.unicode() > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c.unicode());
  }
  return bytes;
}

// A whole number from `low` to `high` (low above the smallest qint64).
[[nodiscard]] std::optional<qint64> IntegerOf(const QJsonValue& value, qint64 low, qint64 high) {
  if (!value.isDouble()) return std::nullopt;
  // A number that is not whole, such as 1.5, gives the default, which lies below every allowed
  // `low`, so the range check refuses it too.
  const qint64 n = value.toInteger(std::numeric_limits<qint64>::min());
  if (n < low || n > high) return std::nullopt;
  return n;
}

[[nodiscard]] TResult<TFavourite> FavouriteOf(const QJsonValue& value) {
  if (!value.isObject()) return Fail("not an object");
  const QJsonObject o = value.toObject();
  auto server = BytesOf(o.value("server"));
  auto name = BytesOf(o.value("name"));
  const auto space = IntegerOf(o.value("space"), 0, 2);
  const QJsonValue favourite = o.value("favourite");
  // The smallest qint64 is IntegerOf's mark for "not whole", so the range starts one above it.
  constexpr qint64 kEarliest = std::numeric_limits<qint64>::min() + 1;
  const auto changed = IntegerOf(o.value("changed"), kEarliest, std::numeric_limits<qint64>::max());
  if (!server) return Fail("no server");
  if (!name) return Fail("no name");
  if (!space) return Fail("no space from 0 to 2");
  if (!favourite.isBool()) return Fail("no favourite mark");
  if (!changed) return Fail("no time it was changed");
  return TFavourite{TChannelKey{std::move(*server), static_cast<int32_t>(*space), std::move(*name)},
                    TFavouriteEntry{favourite.toBool(), *changed}};
}

// The file's text for `favourites`, with entries dropped from `favourites`
// in the bound's order while the text is larger than the file's bound.
[[nodiscard]] QByteArray FittedJson(TFavourites& favourites) {
  QByteArray bytes = TFavouritesFile::ToJson(favourites);
  while (bytes.size() > TFavouritesFile::kMaxBytes && !favourites.Empty()) {
    // Entries differ in length, so the share is only an estimate and the text is made anew each
    // round. With text twice the bound, 1000 entries are cut to 500.
    const double share = static_cast<double>(TFavouritesFile::kMaxBytes) / bytes.size();
    const auto keep = static_cast<std::size_t>(share * static_cast<double>(favourites.Size()));
    // At least one entry goes each round, however the estimate rounds, so the loop ends. The loop
    // condition keeps the size above zero, so the subtraction cannot wrap.
    favourites.KeepAtMost(std::min(keep, favourites.Size() - 1));
    bytes = TFavouritesFile::ToJson(favourites);
  }
  return bytes;
}

}  // namespace

TFavouritesFile::TFavouritesFile(QString path)
    : file_(std::move(path), QStringLiteral("favourites file"), kMaxBytes) {}

TFavourites TFavouritesFile::Load() {
  TFavourites loaded;
  file_.Read([&loaded](const QByteArray& bytes) -> TResult<void> {
    TResult<TFavourites> read = FromJson(bytes);
    if (!read) return Fail(read.Error());
    // Assigned only after a complete parse; on a failure `loaded` stays empty.
    loaded = std::move(read.Value());
    return {};
  });
  return loaded;
}

TResult<void> TFavouritesFile::Save(TFavourites& favourites) {
  return file_.Write(
      [&favourites](const QByteArray& bytes) -> TResult<void> {
        TResult<TFavourites> onDisk = FromJson(bytes);
        // Returning here leaves the caller's favourites as they were.
        if (!onDisk) return Fail(onDisk.Error());
        onDisk->Apply(favourites);
        // The text callback reads this same object, so the combined set must be in place before it
        // runs.
        favourites = std::move(onDisk.Value());
        return {};
      },
      [&favourites] { return FittedJson(favourites); });
}

QByteArray TFavouritesFile::ToJson(const TFavourites& favourites) {
  QJsonArray channels;
  for (const auto& [key, entry] : favourites.Entries()) {
    channels.append(QJsonObject{
        {"server", TextOf(key.server)},
        {"space", key.space},
        {"name", TextOf(key.name)},
        {"favourite", entry.favourite},
        {"changed", static_cast<qint64>(entry.changed)},
    });
  }
  const QJsonObject root{{"version", kVersion}, {"channels", channels}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

TResult<TFavourites> TFavouritesFile::FromJson(const QByteArray& bytes) {
  if (bytes.isEmpty()) return Fail("empty");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    return Fail("not JSON: " + error.errorString().toStdString() + " at byte " +
                std::to_string(error.offset));
  }
  if (!document.isObject()) return Fail("not a JSON object");
  const QJsonObject root = document.object();
  const auto version = IntegerOf(root.value("version"), 0, std::numeric_limits<int32_t>::max());
  if (!version) return Fail("no version number");
  // Older and newer versions are refused alike.
  if (*version != kVersion) {
    return Fail("version " + std::to_string(*version) + ", where this client reads version " +
                std::to_string(kVersion));
  }
  const QJsonValue channels = root.value("channels");
  if (!channels.isArray()) return Fail("no list of channels");
  const QJsonArray list = channels.toArray();
  std::vector<TFavourite> entries;
  entries.reserve(static_cast<std::size_t>(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    TResult<TFavourite> entry = FavouriteOf(list.at(i));
    // One bad entry refuses the whole document, so no partial set reaches Load or Save. Counting
    // starts at one: index 0 is reported as "channel 1".
    if (!entry) return Fail("channel " + std::to_string(i + 1) + ": " + entry.Error());
    entries.push_back(std::move(entry.Value()));
  }
  TFavourites favourites;
  favourites.Merge(std::move(entries));
  return favourites;
}
