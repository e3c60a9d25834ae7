// The per-user files (the state file and the favourites file) on a disk that
// fills up, and beside a link another user planted: the old file stays byte
// for byte, one warning is logged, a change that could not be saved is kept
// and saved once there is room, and no link is followed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Favourites.h"
#include "app/Resume.h"
#include "tests/fixtures/SmallDisk.h"
#include "tests/ui/LogCapture.h"
#include "watch/FavouritesFile.h"
#include "watch/WatchStateFile.h"

namespace {

const std::string kServer = "192.168.0.2:40001";

// A name long enough that a file with a few of them is larger than a page.
[[nodiscard]] std::string LongName(int i) {
  return "rec" + std::to_string(i) + std::string(3000, static_cast<char>('a' + i % 26));
}

[[nodiscard]] TWatchKey RecordingKey(int i) {
  return TWatchKey{kServer, {"\x98\x5e\x89\xe6"}, LongName(i), 3600};
}

// One of the per-user files, through its file object and through the keeper
// that writes it on a thread of its own.
struct TUserFile {
  const char* name;
  const char* fileName;
  // Saves change `i` (and keeps it in the object's copy) with a file object.
  std::function<TResult<void>(const QString& path, int i)> save;
  // Whether the file at `path` holds change `i`.
  std::function<bool(const QString& path, int i)> holds;
  // A keeper on `path`, whose returned function makes change `i`; the
  // keeper ends, waiting for its writer, when the function goes.
  std::function<std::function<void(int)>(const QString& path)> keeper;
};

const TUserFile kStateFile{"state file", "TavelinClient-state.json",
                           [](const QString& path, int i) {
                             TWatchStateFile file(path);
                             TWatchState state = file.Load();
                             (void)state.RecordStop(RecordingKey(i), 600, 1767225600 + i);
                             return file.Save(state);
                           },
                           [](const QString& path, int i) {
                             return TWatchStateFile(path).Load().Find(RecordingKey(i)).has_value();
                           },
                           [](const QString& path) -> std::function<void(int)> {
                             auto keeper =
                                 std::make_shared<TResumeKeeper>(path, [] { return kServer; });
                             keeper->StartUp();
                             keeper->TakeLoaded();
                             return [keeper](int i) { keeper->Stopped(RecordingKey(i), 600); };
                           }};

const TUserFile kFavouritesFile{
    "favourites file", "TavelinClient-favourites.json",
    [](const QString& path, int i) {
      TFavouritesFile file(path);
      TFavourites favourites = file.Load();
      (void)favourites.Set({kServer, 0, LongName(i)}, true, 1767225600 + i);
      return file.Save(favourites);
    },
    [](const QString& path, int i) {
      return TFavouritesFile(path).Load().IsFavourite({kServer, 0, LongName(i)});
    },
    [](const QString& path) -> std::function<void(int)> {
      auto keeper = std::make_shared<TFavouriteKeeper>(path, [] { return kServer; });
      keeper->LoadAtStart();
      keeper->TakeLoaded();
      return [keeper](int i) { keeper->Set(0, LongName(i), true); };
    }};

[[nodiscard]] QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The files of the disk's folder but the disk's own fillers.
[[nodiscard]] QStringList Names(const std::filesystem::path& folder) {
  return QDir(QString::fromStdString(folder.string()))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Waits (with a generous bound: the keeper's writer runs on its own) until
// the log holds `count` warnings.
[[nodiscard]] bool WaitForWarnings(const TLogCapture& log, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (log.Lines(QtWarningMsg).size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class UserFilesDiskTest : public ::testing::TestWithParam<const TUserFile*> {};

// With a page left, a save that needs more fails: the old file stays byte
// for byte, no new file is left beside it and one warning says why; with
// room again the save works.
TEST_P(UserFilesDiskTest, AFullDiskLeavesTheOldFileWhole) {
  const TUserFile& f = *GetParam();
  TSmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const QString path = QString::fromStdString((disk.Path() / f.fileName).string());
  ASSERT_TRUE(f.save(path, 0).Ok());
  const QByteArray old = Read(path);
  disk.Fill(4096);

  TLogCapture log;
  EXPECT_FALSE(f.save(path, 1).Ok());
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Names(disk.Path()), QStringList{f.fileName});
  EXPECT_EQ(log.Lines(QtWarningMsg).size(), 1) << log.Lines().join("\n").toStdString();

  disk.Free();
  ASSERT_TRUE(f.save(path, 3).Ok());
  EXPECT_TRUE(f.holds(path, 0));
  EXPECT_TRUE(f.holds(path, 3));
}

// The keeper keeps a change it could not save and saves it with the next
// change, or at the end when no change comes.
TEST_P(UserFilesDiskTest, AChangeThatCouldNotBeSavedIsSavedLater) {
  const TUserFile& f = *GetParam();
  for (const bool laterChange : {true, false}) {
    SCOPED_TRACE(laterChange ? "saved with the next change" : "saved at the end");
    TSmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const QString path = QString::fromStdString((disk.Path() / f.fileName).string());
    ASSERT_TRUE(f.save(path, 0).Ok());
    const QByteArray old = Read(path);
    TLogCapture log;
    {
      std::function<void(int)> change = f.keeper(path);
      disk.Fill(4096);
      change(1);
      ASSERT_TRUE(WaitForWarnings(log, 1)) << "the failed save is logged";
      EXPECT_EQ(Read(path), old);
      disk.Free();
      if (laterChange) change(2);
    }
    EXPECT_TRUE(f.holds(path, 0));
    EXPECT_TRUE(f.holds(path, 1)) << "the change the full disk refused";
    EXPECT_EQ(f.holds(path, 2), laterChange);
    EXPECT_EQ(log.Lines(QtWarningMsg).size(), 1) << log.Lines().join("\n").toStdString();
  }
}

#ifndef _WIN32
// A symbolic link planted where the file goes, naming a file that is not
// there or one of the user's own: the save replaces the link with a file of
// its own and never writes where the link points.
TEST_P(UserFilesDiskTest, ALinkPlantedAtTheFileIsReplacedNotFollowed) {
  const TUserFile& f = *GetParam();
  for (const bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to another file");
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString path = scratch.filePath(f.fileName);
    const QString pointed = scratch.filePath("elsewhere");
    if (!dangling) {
      QFile other(pointed);
      ASSERT_TRUE(other.open(QIODevice::WriteOnly));
      ASSERT_EQ(other.write("someone's file"), 14);
    }
    ASSERT_TRUE(QFile::link(pointed, path));

    const TResult<void> saved = f.save(path, 1);
    ASSERT_TRUE(saved.Ok()) << saved.Error();
    const QFileInfo info(path);
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(f.holds(path, 1));
    if (dangling) {
      EXPECT_FALSE(QFileInfo::exists(pointed)) << "nothing made where the link pointed";
    } else {
      EXPECT_EQ(Read(pointed), "someone's file");
    }
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, UserFilesDiskTest, ::testing::Values(&kStateFile, &kFavouritesFile),
                         [](const auto& info) {
                           return info.param == &kStateFile ? std::string("StateFile")
                                                            : std::string("FavouritesFile");
                         });

// Ctrl+D pressed quickly, many changes within a second: the favourites
// file's change time never runs ahead of the clock, and another client's
// change made after the burst wins.
TEST(FavouritesBurstTest, ChangeTimesNeverRunAheadOfTheClock) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString path = scratch.filePath("TavelinClient-favourites.json");
  const TChannelKey key{kServer, 1, "BS1"};
  {
    TFavouriteKeeper keeper(path, [] { return kServer; });
    keeper.LoadAtStart();
    keeper.TakeLoaded();
    for (int i = 0; i < 60; ++i) keeper.Set(1, "BS1", i % 2 == 0);
  }
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  TFavourites mine = TFavouritesFile(path).Load();
  ASSERT_EQ(mine.Entries().count(key), 1u);
  EXPECT_FALSE(mine.IsFavourite(key)) << "the last change, an unmark, is the one kept";
  EXPECT_LE(mine.Entries().at(key).changed, after);

  // Another client marks it again after the burst, at its own clock's time.
  TFavouritesFile theirFile(path);
  TFavourites theirs = theirFile.Load();
  ASSERT_TRUE(theirs.Set(key, true, after + 1));
  ASSERT_TRUE(theirFile.Save(theirs).Ok());
  EXPECT_TRUE(TFavouritesFile(path).Load().IsFavourite(key));
}

}  // namespace
