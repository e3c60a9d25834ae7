// The rules of favourite channels and zapping: marks and unmarks and how two
// copies merge, the bound, the order a page shows, the next and previous
// channel of that order, and the last channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/Favourites.h"
#include "channels/Zapping.h"

namespace {

// "ＮＨＫ総合" in code page 932: the key keeps the bytes as received.
const std::string kNhk = "\x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87";

TChannelKey Key(std::string name, int32_t space = 0, std::string server = "192.168.0.2:40001") {
  return TChannelKey{std::move(server), space, std::move(name)};
}

TEST(FavouritesTest, AMarkIsPerServerPageAndRowText) {
  TFavourites f;
  EXPECT_TRUE(f.Set(Key(kNhk), true, 100));
  EXPECT_TRUE(f.IsFavourite(Key(kNhk)));
  EXPECT_FALSE(f.IsFavourite(Key(kNhk, 1))) << "another page";
  EXPECT_FALSE(f.IsFavourite(Key(kNhk, 0, "192.168.0.2:40002"))) << "another server";
  EXPECT_FALSE(f.IsFavourite(Key(kNhk + " "))) << "other bytes";
  EXPECT_FALSE(f.Set(Key(kNhk), true, 200)) << "marked already";
  EXPECT_EQ(f.Entries().at(Key(kNhk)), (TFavouriteEntry{true, 100}));
  EXPECT_FALSE(f.Set(Key("ETV"), false, 200)) << "nothing to unmark, no entry made";
  EXPECT_EQ(f.Size(), 1u);
  EXPECT_TRUE(f.Set(Key(kNhk), false, 50)) << "a clock that went back";
  EXPECT_EQ(f.Entries().at(Key(kNhk)), (TFavouriteEntry{false, 100})) << "time never goes back";
  EXPECT_FALSE(f.IsFavourite(Key(kNhk)));
}

// Marks and unmarks in a quick burst, many within one second: no change
// time runs ahead of the clock, so another client's change a second later
// wins; yet each change wins the copy written before it within its second.
TEST(FavouritesTest, ABurstOfChangesNeverRunsAheadOfTheClockAndTheLastOneWins) {
  TFavourites mine;
  TFavourites file;  // what the writer has written so far
  const int64_t now = 1000;
  for (int i = 0; i < 50; ++i) {
    const bool mark = i % 2 == 0;
    ASSERT_TRUE(mine.Set(Key(kNhk), mark, now + i / 20));
    EXPECT_LE(mine.Entries().at(Key(kNhk)).changed, now + i / 20) << "change " << i;
    TFavourites change;
    change.Merge({{Key(kNhk), mine.Entries().at(Key(kNhk))}});
    file.Apply(change);
    EXPECT_EQ(file.IsFavourite(Key(kNhk)), mark) << "change " << i;
  }
  const int64_t last = mine.Entries().at(Key(kNhk)).changed;
  EXPECT_EQ(last, now + 2);
  // Another client's change a second later wins, and an older copy does not.
  TFavourites theirs;
  theirs.Merge({{Key(kNhk), TFavouriteEntry{true, last + 1}}});
  TFavourites older;
  older.Merge({{Key(kNhk), TFavouriteEntry{true, last - 1}}});
  file.Apply(older);
  EXPECT_FALSE(file.IsFavourite(Key(kNhk)));
  file.Merge(theirs);
  EXPECT_TRUE(file.IsFavourite(Key(kNhk)));
}

// Two copies of the favourites (two clients, or the file and this run) come
// together the same whichever side merges into which: the later change of a
// channel wins, an unmark included.
TEST(FavouritesTest, MergesKeepTheLaterChangeEitherWay) {
  struct Case {
    const char* name;
    std::optional<TFavouriteEntry> mine, theirs;
    bool favourite;  // after the merge
  };
  const Case cases[] = {
      {"only mine", TFavouriteEntry{true, 10}, std::nullopt, true},
      {"only theirs", std::nullopt, TFavouriteEntry{true, 10}, true},
      {"my later unmark wins over their mark", TFavouriteEntry{false, 20},
       TFavouriteEntry{true, 10}, false},
      {"their later unmark wins over my mark", TFavouriteEntry{true, 10},
       TFavouriteEntry{false, 20}, false},
      {"their later mark wins over my unmark", TFavouriteEntry{false, 10},
       TFavouriteEntry{true, 20}, true},
      {"of equal times the mark", TFavouriteEntry{false, 10}, TFavouriteEntry{true, 10}, true},
      {"an unmark alone stays unmarked", TFavouriteEntry{false, 10}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFavourites mine, theirs;
    if (c.mine) mine.Merge({{Key(kNhk), *c.mine}});
    if (c.theirs) theirs.Merge({{Key(kNhk), *c.theirs}});
    TFavourites a = mine, b = theirs;
    a.Merge(theirs);
    b.Merge(mine);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.IsFavourite(Key(kNhk)), c.favourite);
  }
}

TEST(FavouritesTest, TheBoundDropsOldUnmarksFirstThenOldMarksNeverTheOneJustSet) {
  TFavourites f;
  std::vector<std::pair<TChannelKey, TFavouriteEntry>> entries;
  for (int i = 0; i < int(TFavourites::kMaxEntries); ++i) {
    // Every tenth is an unmark; the times run backwards, so the last are the oldest.
    entries.push_back({Key("ch" + std::to_string(i)), {i % 10 != 0, 100000 - i}});
  }
  f.Merge(entries);
  ASSERT_EQ(f.Size(), TFavourites::kMaxEntries);
  // One more mark: the oldest unmark goes, though older marks are there.
  EXPECT_TRUE(f.Set(Key("new"), true, 1));
  EXPECT_EQ(f.Size(), TFavourites::kMaxEntries);
  const int oldestUnmark = int(TFavourites::kMaxEntries) - 10;
  EXPECT_EQ(f.Entries().count(Key("ch" + std::to_string(oldestUnmark))), 0u);
  EXPECT_TRUE(f.IsFavourite(Key("new"))) << "the oldest of all, but just set";
  EXPECT_TRUE(f.IsFavourite(Key("ch" + std::to_string(oldestUnmark + 1))));
  // Down to fewer than the marks: only the newest marks stay.
  f.KeepAtMost(3);
  EXPECT_TRUE(f.IsFavourite(Key("ch1")));
  EXPECT_TRUE(f.IsFavourite(Key("ch2")));
  EXPECT_TRUE(f.IsFavourite(Key("ch3")));
  EXPECT_EQ(f.Size(), 3u);
}

std::vector<bool> Marks(const std::string& pattern) {
  std::vector<bool> marks;
  for (const char c : pattern) marks.push_back(c == '*');
  return marks;
}

TEST(ZappingTest, ThePageShowsFavouritesFirstEachGroupInTheServersOrder) {
  struct Case {
    const char* marks;  // '*' a favourite, '.' not, by server index
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"", {}},           {"...", {0, 1, 2}},     {"***", {0, 1, 2}},
      {"..*", {2, 0, 1}}, {"*.*.", {0, 2, 1, 3}}, {".*.*.", {1, 3, 0, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks);
    EXPECT_EQ(ShownOrder(Marks(c.marks)), c.shown);
  }
}

TEST(ZappingTest, NextAndPreviousFollowTheShownOrderAndWrap) {
  const std::vector<int> order{3, 1, 0, 2, 4};  // server indexes as shown
  struct Case {
    int current;
    int step;
    std::optional<int> to;
  };
  const Case cases[] = {
      {3, +1, 1},  {1, +1, 0},  {2, +1, 4}, {4, +1, 3},  // the last wraps to the first
      {3, -1, 4},                                        // the first wraps to the last
      {0, -1, 1},  {4, -1, 2},                           //
      {-1, +1, 3}, {-1, -1, 4}, {7, +1, 3}, {7, -1, 4},  // none of the order: an end
      {0, +7, 4},  {0, -6, 1},                           // any distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " by " + std::to_string(c.step));
    EXPECT_EQ(Zap(order, c.current, c.step), c.to);
  }
  EXPECT_EQ(Zap({}, -1, 1), std::nullopt);
  EXPECT_EQ(Zap({5}, 5, 1), 5) << "one channel wraps to itself";
}

TEST(ZappingTest, ThePreviousChannelTogglesLikeATvsLastChannelKey) {
  TChannelHistory h;
  EXPECT_EQ(h.Previous(), std::nullopt);
  struct Step {
    TChannelKey played;
    std::optional<TChannelKey> previous;  // after it
  };
  const Step steps[] = {
      {Key("NHK"), std::nullopt},   // the first: none before it
      {Key("NHK"), std::nullopt},   // the same again changes nothing
      {Key("BS1", 1), Key("NHK")},  // across pages
      {Key("NHK"), Key("BS1", 1)},  // the previous one played: the key toggles
      {Key("BS1", 1), Key("NHK")},  // and back
      {Key("ETV"), Key("BS1", 1)},  // a zap moves on
      {Key("ETV", 2), Key("ETV")},  // the same text on another page is another channel
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.played.name + " " + std::to_string(s.played.space));
    h.Played(s.played);
    EXPECT_EQ(h.Current(), s.played);
    EXPECT_EQ(h.Previous(), s.previous);
  }
}

}  // namespace
