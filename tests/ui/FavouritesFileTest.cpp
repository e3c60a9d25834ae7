// The file of favourite channels on a real disk: what comes back, an unmark
// that another client's older copy does not undo, a bad file kept aside, a
// file that is no file or read-only left alone, and the bound on its size.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/LogCapture.h"
#include "watch/FavouritesFile.h"

namespace {

TChannelKey Key(std::string name, int32_t space = 0) {
  return TChannelKey{"192.168.0.2:40001", space, std::move(name)};
}

class FavouritesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    path_ = scratch_.filePath("TavelinClient-favourites.json");
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  [[nodiscard]] static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  [[nodiscard]] QStringList Names() const {
    return QDir(scratch_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QTemporaryDir scratch_;
  QString path_;
};

TEST_F(FavouritesFileTest, EveryByteComesBackAndAnUnmarkOutlivesAnOlderCopy) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  TFavouritesFile first(path_);
  TFavouritesFile second(path_);
  TFavourites mine = first.Load();
  // "ＮＨＫ" in code page 932, and every byte on the CS page.
  ASSERT_TRUE(mine.Set(Key("\x82\x6d\x82\x67\x82\x6a"), true, 100));
  ASSERT_TRUE(mine.Set(Key(everyByte, 2), true, 101));
  ASSERT_TRUE(first.Save(mine).Ok());
  // The other client reads both marks, then the first unmarks one.
  TFavourites theirs = second.Load();
  EXPECT_EQ(theirs, mine);
  ASSERT_TRUE(mine.Set(Key("\x82\x6d\x82\x67\x82\x6a"), false, 102));
  ASSERT_TRUE(first.Save(mine).Ok());
  // The other saves its older copy with a mark of its own.
  ASSERT_TRUE(theirs.Set(Key("BS1", 1), true, 103));
  ASSERT_TRUE(second.Save(theirs).Ok());

  const TFavourites onDisk = TFavouritesFile(path_).Load();
  EXPECT_FALSE(onDisk.IsFavourite(Key("\x82\x6d\x82\x67\x82\x6a"))) << "the unmark stays";
  EXPECT_TRUE(onDisk.IsFavourite(Key(everyByte, 2)));
  EXPECT_TRUE(onDisk.IsFavourite(Key("BS1", 1)));
  EXPECT_EQ(theirs, onDisk) << "a save takes the file's changes in too";
  EXPECT_TRUE(Read(path_).contains(R"("server":"192.168.0.2:40001")")) << Read(path_).data();
  EXPECT_EQ(Names(), QStringList{"TavelinClient-favourites.json"});
}

TEST_F(FavouritesFileTest, ABadFileIsKeptAsideAndTheFavouritesStartEmpty) {
  const QByteArray one = R"({"version": 1, "channels": [{"server": "h:1", "space": 0,
    "name": "NHK", "favourite": true, "changed": 5}]})";
  Write(path_, one);
  EXPECT_TRUE(TFavouritesFile(path_).Load().IsFavourite({"h:1", 0, "NHK"})) << "written by hand";
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut", R"({"version": 1, "channels": [{"serv)"},
      {"another version", R"({"version": 2, "channels": []})"},
      {"no list", R"({"version": 1, "channels": {}})"},
      {"a fourth page", QByteArray(one).replace(R"("space": 0)", R"("space": 3)")},
      {"no mark", QByteArray(one).replace(R"("favourite": true)", R"("favourite": 1)")},
      {"text beyond Latin-1", QByteArray(one).replace("NHK", "\xe3\x81\x82")},
      {"over the bound", one + QByteArray(TFavouritesFile::kMaxBytes, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path_, c.bytes);
    TLogCapture log;
    TFavouritesFile file(path_);
    TFavourites favourites = file.Load();
    EXPECT_TRUE(favourites.Empty());
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].contains(path_ + ".bad")) << log.Lines()[0].toStdString();
    EXPECT_EQ(Read(path_ + ".bad"), c.bytes);
    // The client goes on with a new file.
    ASSERT_TRUE(favourites.Set(Key("NHK"), true, 1));
    ASSERT_TRUE(file.Save(favourites).Ok());
    EXPECT_EQ(TFavouritesFile(path_).Load(), favourites);
    EXPECT_EQ(log.Lines().size(), 1);
  }
}

// A read-only file is read and never written, a folder in the file's place
// and a bad file with no place aside are never written over; each is logged
// once however often the client saves.
TEST_F(FavouritesFileTest, AFileThatCannotBeWrittenOrReadIsLeftAlone) {
  const QByteArray good =
      R"({"version":1,"channels":[{"server":"h:1","space":0,"name":"NHK","favourite":true,"changed":5}]})";
  enum Kind { ReadOnly, AFolder, BadAndNoPlaceAside };
  for (const Kind kind : {ReadOnly, AFolder, BadAndNoPlaceAside}) {
    SCOPED_TRACE(kind);
    QTemporaryDir folder;
    const QString path = folder.filePath("TavelinClient-favourites.json");
    if (kind == AFolder) {
      ASSERT_TRUE(QDir().mkpath(path));
    } else {
      Write(path, kind == ReadOnly ? good : "{");
    }
    if (kind == ReadOnly) ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    if (kind == BadAndNoPlaceAside) {
      ASSERT_TRUE(QDir().mkpath(path + ".bad"));
      ASSERT_TRUE(QFile(path + ".bad/kept").open(QIODevice::WriteOnly));
    }
    TLogCapture log;
    TFavouritesFile file(path);
    TFavourites favourites = file.Load();
    EXPECT_EQ(favourites.IsFavourite({"h:1", 0, "NHK"}), kind == ReadOnly);
    ASSERT_TRUE(favourites.Set(Key("ETV"), true, 6));
    const TResult<void> saved = file.Save(favourites);
    EXPECT_FALSE(saved.Ok());
    EXPECT_TRUE(QString::fromStdString(saved.Error()).contains(path)) << saved.Error();
    EXPECT_FALSE(file.Save(favourites).Ok());
    EXPECT_EQ(log.Lines().size(), 1) << log.Lines().join("\n").toStdString();
    if (kind != AFolder) {
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
      EXPECT_EQ(Read(path), kind == ReadOnly ? good : QByteArray("{"));
    }
    const QStringList names =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(names.size(), kind == BadAndNoPlaceAside ? 2 : 1) << names.join(" ").toStdString();
  }
}

// Whatever a save writes, a load takes back: channels too long for the
// bound on the file's size go, the unmarks first, then the oldest marks.
TEST_F(FavouritesFileTest, ASaveNeverWritesMoreThanALoadTakes) {
  std::vector<std::pair<TChannelKey, TFavouriteEntry>> entries;
  for (int i = 0; i < int(TFavourites::kMaxEntries); ++i) {
    entries.push_back({Key(std::to_string(i) + std::string(2000, '\x83')), {i % 2 == 0, i}});
  }
  TFavourites favourites;
  favourites.Merge(std::move(entries));
  ASSERT_GT(TFavouritesFile::ToJson(favourites).size(), TFavouritesFile::kMaxBytes);
  TFavouritesFile file(path_);
  ASSERT_TRUE(file.Save(favourites).Ok());
  EXPECT_LE(QFileInfo(path_).size(), TFavouritesFile::kMaxBytes);
  EXPECT_TRUE(favourites.IsFavourite(Key("1998" + std::string(2000, '\x83'))));
  EXPECT_EQ(favourites.Entries().count(Key("1999" + std::string(2000, '\x83'))), 0u)
      << "the newest unmark goes before the oldest mark";
  TLogCapture log;
  EXPECT_EQ(TFavouritesFile(path_).Load(), favourites);
  EXPECT_TRUE(log.Lines().isEmpty());
}

}  // namespace
