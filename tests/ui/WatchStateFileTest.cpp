// The state file of resume positions and watched marks on a real disk: what
// it keeps, what it sets aside, what it leaves alone, and two clients on it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>

#include "tests/ui/LogCapture.h"
#include "watch/WatchStateFile.h"

#ifdef __linux__
#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace {

TWatchKey Key(std::string name, int32_t length = 3600) {
  return TWatchKey{"192.168.0.2:40001", {"\x98\x5e\x89\xe6"}, std::move(name), length};
}

// A scratch folder anyone may enter and write, so that a test may also look
// at it as an ordinary user (see TOrdinaryUser).
class WatchStateFileTest : public ::testing::Test {
 public:
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  [[nodiscard]] static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  // What a folder holds, to see that no temporary or lock file was left.
  [[nodiscard]] static QStringList Names(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    QFile::setPermissions(scratch_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::WriteOther |
                                               QFile::ExeOther);
  }
  [[nodiscard]] QString PathOf(const QString& name) const { return scratch_.filePath(name); }

  QTemporaryDir scratch_;
};

#ifdef __linux__
// File access as an ordinary user while this lives. The superuser may read
// and write any file, so under root this thread's file system user becomes
// "nobody" (which also drops the superuser's file permissions); an ordinary
// user's run is left as it is.
class TOrdinaryUser {
 public:
  TOrdinaryUser() {
    if (::geteuid() != 0) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    dropped_ = ::setfsuid(kNobody) == static_cast<int>(kNobody);
  }
  ~TOrdinaryUser() {
    if (::geteuid() != 0) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  TOrdinaryUser(const TOrdinaryUser&) = delete;
  TOrdinaryUser& operator=(const TOrdinaryUser&) = delete;
  [[nodiscard]] bool Works() const { return ::geteuid() != 0 || dropped_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool dropped_ = false;
};
#endif

TEST_F(WatchStateFileTest, EveryByteOfTheKeysComesBack) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  TWatchState state;
  // "ソ" and "表" end in a backslash (5C); "ｱ" is one byte above 7F.
  const TWatchKey katakana{"192.168.0.2:40001",
                           {"\x83\x5c\x83\x74\x83\x67", "\x95\x5c"},
                           "\xb1\x83\x6a\x83\x85\x81\x5b\x83\x58 \"01\".ts",
                           1800};
  const TWatchKey bytes{std::string("h\0st:1", 6), {everyByte, ""}, everyByte, 7200};
  (void)state.RecordStop(katakana, 754, 1767225600);
  (void)state.RecordStop(bytes, 7000, 1767225601);
  (void)state.RecordStop(Key("\x82\xa0"), 120, 1767225602);
  const QString path = PathOf("TavelinClient-state.json");
  TWatchStateFile file(path);
  ASSERT_TRUE(file.Save(state).Ok());

  TWatchStateFile again(path);
  const TWatchState loaded = again.Load();
  EXPECT_EQ(loaded.Entries(), state.Entries());
  EXPECT_EQ(loaded.Find(katakana), (TWatchEntry{754, false, 1767225600}));
  EXPECT_EQ(loaded.Find(bytes), (TWatchEntry{0, true, 1767225601}));
  // ASCII stays readable in the file.
  EXPECT_TRUE(Read(path).contains(R"("server":"192.168.0.2:40001")")) << Read(path).data();
  EXPECT_EQ(Names(scratch_.path()), QStringList{"TavelinClient-state.json"});
}

// A file of one recording with `field` set to `value`, or left out when
// `value` is undefined.
QByteArray OneRecordingWith(const char* field, const QJsonValue& value) {
  QJsonObject recording{{"server", "h:1"}, {"folders", QJsonArray{}}, {"name", "n"},
                        {"length", 3600},  {"position", 60},          {"watched", false},
                        {"lastPlayed", 5}};
  if (value.isUndefined()) {
    recording.remove(field);
  } else {
    recording[field] = value;
  }
  return QJsonDocument(QJsonObject{{"version", 1}, {"recordings", QJsonArray{recording}}}).toJson();
}

// The shape the header describes, written by hand.
TEST_F(WatchStateFileTest, AFileWrittenByHandLoads) {
  const QString path = PathOf("state.json");
  Write(path, R"({"version": 1, "recordings": [{"server": "192.168.0.2:40001",
    "folders": ["\u0098^\u0089\u00e6"], "name": "n.ts", "length": 1800, "position": 754,
    "watched": false, "lastPlayed": 1767225600, "comment": "ignored"}]})");
  TWatchStateFile file(path);
  const TWatchState state = file.Load();
  ASSERT_EQ(state.Size(), 1u);
  const TWatchKey key{"192.168.0.2:40001", {"\x98\x5e\x89\xe6"}, "n.ts", 1800};
  EXPECT_EQ(state.ResumeFrom(key), 749);
  // The recording the bad files below spoil, unspoilt, ...
  // ... padded with blanks to the bound's size exactly.
  const QByteArray spoilt = OneRecordingWith("name", "n");
  Write(path, spoilt + QByteArray(TWatchStateFile::kMaxBytes - spoilt.size(), ' '));
  EXPECT_EQ(file.Load().Find(TWatchKey{"h:1", {}, "n", 3600}), (TWatchEntry{60, false, 5}));
  EXPECT_TRUE(QFileInfo::exists(path));
}

struct TBadFile {
  const char* name;
  QByteArray bytes;
  qint64 spaces = 0;      // blanks after the bytes
  qint64 sparseSize = 0;  // with no bytes: a sparse file of this size
};

void PrintTo(const TBadFile& c, std::ostream* os) {
  *os << c.name;
}

class WatchStateBadFileTest : public WatchStateFileTest,
                              public ::testing::WithParamInterface<TBadFile> {};

TEST_P(WatchStateBadFileTest, IsSetAsideAndTheStateStartsEmpty) {
  const TBadFile& c = GetParam();
  const QString path = PathOf("TavelinClient-state.json");
  Write(path, c.bytes + QByteArray(c.spaces, ' '));
  if (c.sparseSize > 0) {
    ASSERT_TRUE(QFile::resize(path, c.sparseSize));
  }
  const qint64 size = QFileInfo(path).size();
  Write(path + ".bad", "an older bad file");
  TLogCapture log;
  TWatchStateFile file(path);
  TWatchState state = file.Load();
  EXPECT_TRUE(state.Empty());
  ASSERT_EQ(log.Lines().size(), 1) << log.Lines().join("\n").toStdString();
  EXPECT_TRUE(log.Lines()[0].contains(path + ".bad")) << log.Lines()[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(QFileInfo(path + ".bad").size(), size);
  if (c.spaces == 0 && c.sparseSize == 0) {
    EXPECT_EQ(Read(path + ".bad"), c.bytes);
  }

  // The client goes on with a new file.
  (void)state.RecordStop(Key("a"), 600, 1);
  ASSERT_TRUE(file.Save(state).Ok());
  EXPECT_EQ(TWatchStateFile(path).Load().Entries(), state.Entries());
  EXPECT_EQ(log.Lines().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchStateBadFileTest,
    ::testing::Values(
        TBadFile{"Empty", ""}, TBadFile{"Cut", R"({"version": 1, "recordings": [{"serv)"},
        TBadFile{"Binary", QByteArray("\x00\xff\x83\x5c{", 5)},
        TBadFile{"NotAnObject", R"([{"version": 1}])"},
        TBadFile{"NoVersion", R"({"recordings": []})"},
        TBadFile{"NewerVersion", R"({"version": 2, "recordings": []})"},
        TBadFile{"RecordingsNoList", R"({"version": 1, "recordings": {}})"},
        TBadFile{"RecordingWithoutWatched", OneRecordingWith("watched", QJsonValue::Undefined)},
        TBadFile{"PositionBeyondTheLength", OneRecordingWith("position", 3601)},
        TBadFile{"NoLength", OneRecordingWith("length", 0)},
        TBadFile{"FractionalTime", OneRecordingWith("lastPlayed", 5.5)},
        TBadFile{"FolderNoText", OneRecordingWith("folders", QJsonArray{1})},
        TBadFile{"TextBeyondLatin1", OneRecordingWith("name", QString::fromUtf8("\u3042"))},
        TBadFile{"OneByteOverTheBound", R"({"version": 1, "recordings": []})",
                 TWatchStateFile::kMaxBytes + 1 - 32},
        TBadFile{"HundredMegabytes", "", 0, qint64{100} * 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

enum class TUnusable { Unreadable, AFolder, BadAndNoPlaceAside };

// Puts at `path` what the case names.
void MakeUnusable(TUnusable kind, const QString& path, const QByteArray& bytes) {
  const QString folder = QFileInfo(path).path();
  ASSERT_TRUE(QDir().mkpath(kind == TUnusable::AFolder ? path : folder));
  if (kind == TUnusable::AFolder) return;
  WatchStateFileTest::Write(path, bytes);
  if (kind == TUnusable::Unreadable) {
    // In a folder anyone may write: only the refusal keeps the file.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(QFileInfo(folder).path())));
    ASSERT_TRUE(QFile::setPermissions(path, {}));
  } else {
    // A folder that cannot be removed has the name the bad file would take.
    ASSERT_TRUE(QDir().mkpath(path + ".bad"));
    ASSERT_TRUE(QFile(path + ".bad/kept").open(QIODevice::WriteOnly));
  }
}

// Nothing is written over a file that could not be read, nor over a bad
// one that could not be kept aside: one the user may not read, something
// that is no file, a bad file whose ".bad" name a folder holds; found so at
// the start, or only by the save's reading (another program put it there).
void CheckLeftAlone(const QString& folder, TUnusable kind, bool atSave) {
  const QString path = folder + "/TavelinClient-state.json";
  const QByteArray bytes =
      kind == TUnusable::BadAndNoPlaceAside ? "{" : OneRecordingWith("name", "n");
  TLogCapture log;
  TWatchStateFile file(path);
  TWatchState state;
  if (atSave) state = file.Load();
  MakeUnusable(kind, path, bytes);
  {
#ifdef __linux__
    std::optional<TOrdinaryUser> user;
    if (kind == TUnusable::Unreadable) user.emplace();
    if (user && !user->Works()) GTEST_SKIP() << "file access cannot drop root's permissions";
#endif
    if (!atSave) state = file.Load();
    (void)state.RecordStop(Key("a"), 600, 1);
    const TResult<void> first = file.Save(state);
    EXPECT_FALSE(file.Save(state).Ok());
    EXPECT_FALSE(first.Ok());
    EXPECT_TRUE(QString::fromStdString(first.Error()).contains(path)) << first.Error();
  }
  EXPECT_EQ(state.Size(), 1u);
  EXPECT_EQ(log.Lines().size(), 1) << log.Lines().join("\n").toStdString();
  QStringList names{"TavelinClient-state.json"};
  if (kind == TUnusable::BadAndNoPlaceAside) names << "TavelinClient-state.json.bad";
  EXPECT_EQ(WatchStateFileTest::Names(folder), names);
  if (kind != TUnusable::AFolder) {
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(WatchStateFileTest::Read(path), bytes);
  }
}

TEST_F(WatchStateFileTest, AFileThatCannotBeReadIsLeftAlone) {
  for (const TUnusable kind :
       {TUnusable::Unreadable, TUnusable::AFolder, TUnusable::BadAndNoPlaceAside}) {
    for (const bool atSave : {false, true}) {
      SCOPED_TRACE(QString("case %1, found %2")
                       .arg(static_cast<int>(kind))
                       .arg(atSave ? "by the save" : "at the start")
                       .toStdString());
#ifndef __linux__
      if (kind == TUnusable::Unreadable) continue;  // (only Linux drops read permission here)
#endif
      CheckLeftAlone(PathOf(QString("%1-%2").arg(static_cast<int>(kind)).arg(atSave)), kind,
                     atSave);
    }
  }
}

// A read-only file is read but never written, even by the superuser; a
// folder that cannot be written keeps its file as it is. Each reason to fail
// is logged once, however often the client saves.
TEST_F(WatchStateFileTest, AReadOnlyFileOrFolderIsLeftAlone) {
  for (const bool readOnlyFolder : {false, true}) {
    SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "read-only file");
#ifdef _WIN32
    if (readOnlyFolder) continue;  // a Windows folder has no write permission of its own to drop
#endif
    const QString folder = PathOf(readOnlyFolder ? "folder" : "file");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/TavelinClient-state.json";
    Write(path, OneRecordingWith("name", "n"));
    const auto kReadOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup |
                           QFile::ReadOther | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup |
                           QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(readOnlyFolder ? folder : path, kReadOnly));
    const QFileDevice::Permissions before = QFile::permissions(path);
    TLogCapture log;
    TWatchStateFile file(path);
    TWatchState state;
    {
#ifdef __linux__
      // (The read-only file stays so for the superuser as it is.)
      std::optional<TOrdinaryUser> user;
      if (readOnlyFolder) user.emplace();
      if (user && !user->Works()) GTEST_SKIP() << "root writes into any folder";
#endif
      state = file.Load();
      (void)state.RecordStop(Key("a"), 600, 1);
      EXPECT_FALSE(file.Save(state).Ok());
      EXPECT_FALSE(file.Save(state).Ok());
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(state.Size(), 2u);
    EXPECT_EQ(log.Lines().size(), 1) << log.Lines().join("\n").toStdString();
    EXPECT_EQ(Read(path), OneRecordingWith("name", "n"));
    EXPECT_EQ(QFile::permissions(path), before);
    EXPECT_EQ(Names(folder), QStringList{"TavelinClient-state.json"});
  }
}

TEST_F(WatchStateFileTest, TenThousandAndOneEntriesLoadAsTenThousand) {
  QJsonArray recordings;
  for (int i = 0; i <= 10000; ++i) {
    recordings.append(QJsonObject{{"server", "192.168.0.2:40001"},
                                  {"folders", QJsonArray{"\u0098^\u0089\u00e6"}},
                                  {"name", QString::number(i)},
                                  {"length", 3600},
                                  {"position", 600},
                                  {"watched", false},
                                  {"lastPlayed", 1767225600 + i}});
  }
  const QString path = PathOf("TavelinClient-state.json");
  Write(path, QJsonDocument(QJsonObject{{"version", 1}, {"recordings", recordings}}).toJson());
  TWatchStateFile file(path);
  TWatchState state = file.Load();
  EXPECT_EQ(state.Size(), 10000u);
  EXPECT_EQ(state.Find(Key("0")), std::nullopt);
  EXPECT_EQ(state.ResumeFrom(Key("1")), 595);
  EXPECT_EQ(state.ResumeFrom(Key("10000")), 595);
  ASSERT_TRUE(file.Save(state).Ok());
  const QJsonDocument saved = QJsonDocument::fromJson(Read(path));
  EXPECT_EQ(saved["recordings"].toArray().size(), 10000);
  EXPECT_EQ(TWatchStateFile(path).Load().Entries(), state.Entries());
}

// Two windows on one state file: each saves what it has, and neither loses
// what the other saved; of one recording the later stop wins.
TEST_F(WatchStateFileTest, TwoClientsOnOneFileKeepEachOthersEntries) {
  const QString path = PathOf("TavelinClient-state.json");
  TWatchStateFile first(path);
  TWatchStateFile second(path);
  TWatchState firstState = first.Load();
  TWatchState secondState = second.Load();
  (void)firstState.RecordStop(Key("first"), 600, 100);
  ASSERT_TRUE(first.Save(firstState).Ok());
  (void)secondState.RecordStop(Key("second"), 700, 101);
  (void)secondState.RecordStop(Key("both"), 800, 102);
  ASSERT_TRUE(second.Save(secondState).Ok());
  (void)firstState.RecordStop(Key("both"), 900, 103);
  ASSERT_TRUE(first.Save(firstState).Ok());

  const TWatchState onDisk = TWatchStateFile(path).Load();
  EXPECT_EQ(onDisk.Size(), 3u);
  EXPECT_EQ(onDisk.ResumeFrom(Key("first")), 595);
  EXPECT_EQ(onDisk.ResumeFrom(Key("second")), 695);
  EXPECT_EQ(onDisk.ResumeFrom(Key("both")), 895);
  // A save also brings the other's entries into the client's own state.
  EXPECT_EQ(firstState.Entries(), onDisk.Entries());
  EXPECT_EQ(secondState.ResumeFrom(Key("first")), 595);
  EXPECT_EQ(Names(scratch_.path()), QStringList{"TavelinClient-state.json"});
}

// Whatever a save writes, a load takes back: entries too long for the bound
// on the file's size go, least recently played first.
TEST_F(WatchStateFileTest, ASaveNeverWritesMoreThanALoadTakes) {
  std::vector<std::pair<TWatchKey, TWatchEntry>> entries;
  for (int i = 0; i < 10000; ++i) {
    entries.emplace_back(Key(std::to_string(i) + std::string(2000, '\x83')),
                         TWatchEntry{600, false, i});
  }
  TWatchState state;
  state.Merge(std::move(entries));
  ASSERT_GT(TWatchStateFile::ToJson(state).size(), TWatchStateFile::kMaxBytes);
  const QString path = PathOf("TavelinClient-state.json");
  TWatchStateFile file(path);
  ASSERT_TRUE(file.Save(state).Ok());
  EXPECT_LE(QFileInfo(path).size(), TWatchStateFile::kMaxBytes);
  EXPECT_LT(state.Size(), 10000u);
  EXPECT_TRUE(state.Find(Key("9999" + std::string(2000, '\x83'))));
  EXPECT_EQ(state.Find(Key("0" + std::string(2000, '\x83'))), std::nullopt);
  TLogCapture log;
  EXPECT_EQ(TWatchStateFile(path).Load().Entries(), state.Entries());
  EXPECT_TRUE(log.Lines().isEmpty());
}

}  // namespace
