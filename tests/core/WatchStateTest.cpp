// The rules of resume positions and watched marks: what a stop keeps, where
// a pick starts, the bound on the entries and how two copies merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "resume/WatchState.h"

namespace {

TWatchKey Key(int32_t length, std::string name = "\x83\x6a\x83\x85\x81\x5b\x83\x58.ts") {
  return TWatchKey{"192.168.0.2:40001",
                   {"\x98\x5e\x89\xe6", "\x83\x68\x83\x89\x83\x7d"},
                   std::move(name),
                   length};
}

struct TStopCase {
  const char* name;
  int32_t length;
  int32_t stoppedAt;
  bool watched;
  int32_t kept;                   // the position kept
  std::optional<int32_t> resume;  // where the next pick starts; none: at 0
  TWatchMark mark;
};

void PrintTo(const TStopCase& c, std::ostream* os) {
  *os << c.name;
}

class WatchStateStopTest : public ::testing::TestWithParam<TStopCase> {};

TEST_P(WatchStateStopTest, KeepsAndResumesAsTheRulesSay) {
  const TStopCase& c = GetParam();
  TWatchState state;
  const TWatchKey key = Key(c.length);
  EXPECT_EQ(state.ResumeFrom(key), std::nullopt);
  const std::optional<TWatchEntry> recorded = state.RecordStop(key, c.stoppedAt, 1000);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(*recorded, (TWatchEntry{c.kept, c.watched, 1000}));
  EXPECT_EQ(state.Find(key), recorded);
  EXPECT_EQ(state.ResumeFrom(key), c.resume);
  EXPECT_EQ(state.RowState(key).mark, c.mark);
}

// With an hour the 90 % mark (3240 s) comes before the last 3 min (3420 s);
// with 20 min the last 3 min (1020 s) come before 90 % (1080 s); with 30 min
// both fall on 1620 s.
INSTANTIATE_TEST_SUITE_P(
    Edges, WatchStateStopTest,
    ::testing::Values(
        TStopCase{"BeforeTheStartCountsAsTheStart", 3600, -30, false, 0, {}, TWatchMark::None},
        TStopCase{"AtTheStart", 3600, 0, false, 0, {}, TWatchMark::None},
        TStopCase{"OneSecondShortOfAMinute", 3600, 59, false, 59, {}, TWatchMark::Partly},
        TStopCase{"ExactlyAMinuteResumes", 3600, 60, false, 60, 55, TWatchMark::Partly},
        TStopCase{"ExactlyNinetyPercentIsNotWatched", 3600, 3240, false, 3240, 3235,
                  TWatchMark::Partly},
        TStopCase{"PastNinetyPercentIsWatched", 3600, 3241, true, 0, {}, TWatchMark::Watched},
        TStopCase{"BeyondTheEndCountsAsTheEnd", 3600, 99999, true, 0, {}, TWatchMark::Watched},
        TStopCase{"MoreThanThreeMinutesBeforeTheEnd", 1200, 1019, false, 1019, 1014,
                  TWatchMark::Partly},
        TStopCase{"ExactlyThreeMinutesBeforeTheEndIsWatched",
                  1200,
                  1020,
                  true,
                  0,
                  {},
                  TWatchMark::Watched},
        TStopCase{"BothEdgesAtOnceJustBefore", 1800, 1619, false, 1619, 1614, TWatchMark::Partly},
        TStopCase{"BothEdgesAtOnce", 1800, 1620, true, 0, {}, TWatchMark::Watched},
        TStopCase{"ThreeMinutesLongIsWatchedAtOnce", 180, 0, true, 0, {}, TWatchMark::Watched},
        TStopCase{"OneSecondLongerIsNot", 181, 0, false, 0, {}, TWatchMark::None},
        TStopCase{"LongestLengthWithoutOverflow", std::numeric_limits<int32_t>::max(),
                  std::numeric_limits<int32_t>::max() / 10 * 9, false,
                  std::numeric_limits<int32_t>::max() / 10 * 9,
                  std::numeric_limits<int32_t>::max() / 10 * 9 - 5, TWatchMark::Partly},
        TStopCase{"PastNinetyPercentOfTheLongestLength",
                  std::numeric_limits<int32_t>::max(),
                  2000000000,
                  true,
                  0,
                  {},
                  TWatchMark::Watched}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchStateTest, ARecordingOfNoLengthKeepsNothing) {
  TWatchState state;
  EXPECT_EQ(state.RecordStop(Key(0), 10, 1000), std::nullopt);
  EXPECT_EQ(state.RecordStop(Key(-5), 10, 1000), std::nullopt);
  EXPECT_TRUE(state.Empty());
}

// The last stop decides the position; a watched mark stays once given.
TEST(WatchStateTest, LaterStopsMoveThePositionAndTheWatchedMarkStays) {
  TWatchState state;
  const TWatchKey key = Key(3600);
  (void)state.RecordStop(key, 900, 1000);
  EXPECT_EQ(state.RowState(key).mark, TWatchMark::Partly);
  EXPECT_DOUBLE_EQ(state.RowState(key).fraction, 0.25);
  (void)state.RecordStop(key, 300, 1100);
  EXPECT_EQ(state.ResumeFrom(key), 295);
  (void)state.RecordStop(key, 3500, 1200);
  EXPECT_EQ(state.Find(key), (TWatchEntry{0, true, 1200}));
  EXPECT_DOUBLE_EQ(state.RowState(key).fraction, 1.0);
  // Seen again, left at 10 min: it resumes there and still shows as watched.
  (void)state.RecordStop(key, 600, 1300);
  EXPECT_EQ(state.Find(key), (TWatchEntry{600, true, 1300}));
  EXPECT_EQ(state.ResumeFrom(key), 595);
  EXPECT_EQ(state.RowState(key).mark, TWatchMark::Watched);
}

// Entries from elsewhere (another client, the file) obey the same edges.
TEST(WatchStateTest, AKeptPositionNearTheEndGivesNoResume) {
  TWatchState state;
  state.Merge({{Key(1200, "a"), TWatchEntry{1019, false, 1}},
               {Key(1200, "b"), TWatchEntry{1020, false, 1}},
               {Key(1200, "c"), TWatchEntry{1200, false, 1}}});
  EXPECT_EQ(state.ResumeFrom(Key(1200, "a")), 1014);
  EXPECT_EQ(state.ResumeFrom(Key(1200, "b")), std::nullopt);
  EXPECT_EQ(state.ResumeFrom(Key(1200, "c")), std::nullopt);
  EXPECT_DOUBLE_EQ(state.RowState(Key(1200, "c")).fraction, 1.0);
}

TEST(WatchStateTest, EveryPartOfTheKeyTellsRecordingsApart) {
  TWatchState state;
  const TWatchKey key = Key(3600);
  TWatchKey otherServer = key;
  otherServer.server = "192.168.0.3:40001";
  TWatchKey otherPort = key;
  otherPort.server = "192.168.0.2:40002";
  TWatchKey otherFolder = key;
  otherFolder.folders.pop_back();
  TWatchKey otherLength = key;
  otherLength.length = 3601;
  (void)state.RecordStop(key, 600, 1000);
  for (const TWatchKey& other : {otherServer, otherPort, otherFolder, otherLength}) {
    EXPECT_EQ(state.Find(other), std::nullopt);
    EXPECT_EQ(state.ResumeFrom(other), std::nullopt);
    (void)state.RecordStop(other, 900, 1001);
  }
  EXPECT_EQ(state.Size(), 5u);
  EXPECT_EQ(state.ResumeFrom(key), 595);
}

// `count` entries of their own, the one numbered i last played at i.
std::vector<std::pair<TWatchKey, TWatchEntry>> Numbered(int first, int count) {
  std::vector<std::pair<TWatchKey, TWatchEntry>> entries;
  for (int i = first; i < first + count; ++i) {
    entries.emplace_back(Key(3600, std::to_string(i)), TWatchEntry{600, false, i});
  }
  return entries;
}

TEST(WatchStateTest, BeyondTenThousandTheLeastRecentlyPlayedGo) {
  TWatchState state;
  state.Merge(Numbered(0, 10000));
  ASSERT_EQ(state.Size(), TWatchState::kMaxEntries);
  (void)state.RecordStop(Key(3600, "new"), 600, 20000);
  EXPECT_EQ(state.Size(), TWatchState::kMaxEntries);
  EXPECT_EQ(state.Find(Key(3600, "0")), std::nullopt);
  // Of equal times the smaller key goes first ("1" < "z").
  state.Merge({{Key(3600, "z"), TWatchEntry{60, false, 1}}});
  EXPECT_EQ(state.Find(Key(3600, "1")), std::nullopt);
  EXPECT_TRUE(state.Find(Key(3600, "z")));
  // A clock gone back: the entry just stopped stays all the same, and the
  // least recent of the others goes.
  (void)state.RecordStop(Key(3600, "earlier"), 600, -5);
  EXPECT_TRUE(state.Find(Key(3600, "earlier")));
  EXPECT_EQ(state.Find(Key(3600, "z")), std::nullopt);
  EXPECT_TRUE(state.Find(Key(3600, "2")));
  EXPECT_EQ(state.Size(), TWatchState::kMaxEntries);
  // Stopping a kept one again moves its time on, however the clock stands.
  (void)state.RecordStop(Key(3600, "earlier"), 700, -5);
  EXPECT_EQ(state.Find(Key(3600, "earlier")), (TWatchEntry{700, false, -4}));
}

TEST(WatchStateTest, MergeKeepsTheNewerOfEachAndTheMostRecentTenThousand) {
  TWatchState first;
  TWatchState second;
  first.Merge(Numbered(0, 6000));
  second.Merge(Numbered(5000, 6000));
  // Keys both have: the later stop wins, on either side.
  first.Merge({{Key(3600, "5000"), TWatchEntry{900, false, 50000}}});
  second.Merge({{Key(3600, "5001"), TWatchEntry{0, true, 50001}}});
  TWatchState merged = first;
  merged.Merge(second);
  TWatchState mergedTheOtherWay = second;
  mergedTheOtherWay.Merge(first);
  EXPECT_EQ(merged.Entries(), mergedTheOtherWay.Entries());
  ASSERT_EQ(merged.Size(), TWatchState::kMaxEntries);
  EXPECT_EQ(merged.Find(Key(3600, "5000")), (TWatchEntry{900, false, 50000}));
  EXPECT_EQ(merged.Find(Key(3600, "5001")), (TWatchEntry{0, true, 50001}));
  // 11,000 keys: the thousand played first are gone.
  EXPECT_EQ(merged.Find(Key(3600, "999")), std::nullopt);
  EXPECT_TRUE(merged.Find(Key(3600, "1000")));
  EXPECT_TRUE(merged.Find(Key(3600, "10999")));
}

// Of equal times the watched entry wins, then the one further on: the same
// answer whichever side merges.
TEST(WatchStateTest, MergeOfEqualTimesIsTheSameEitherWay) {
  const std::vector<std::pair<TWatchEntry, TWatchEntry>> cases = {
      {TWatchEntry{600, false, 7}, TWatchEntry{0, true, 7}},
      {TWatchEntry{600, false, 7}, TWatchEntry{900, false, 7}},
  };
  for (const auto& [lesser, greater] : cases) {
    for (const bool lesserFirst : {true, false}) {
      TWatchState state;
      state.Merge({{Key(3600), lesserFirst ? lesser : greater}});
      state.Merge({{Key(3600), lesserFirst ? greater : lesser}});
      EXPECT_EQ(state.Find(Key(3600)), greater);
    }
  }
}

// Stopped twice within one second (the second time after starting from the
// beginning): the copy saved after the first stop does not bring it back.
TEST(WatchStateTest, AStopWinsOverACopyOfItsOwnEarlierEntry) {
  TWatchState state;
  const TWatchKey key = Key(3600);
  (void)state.RecordStop(key, 2000, 1000);
  const TWatchState saved = state;
  (void)state.RecordStop(key, 100, 1000);
  EXPECT_EQ(state.Find(key), (TWatchEntry{100, false, 1001}));
  state.Merge(saved);
  EXPECT_EQ(state.Find(key)->position, 100);
  TWatchState savedThenMerged = saved;
  savedThenMerged.Merge(state);
  EXPECT_EQ(savedThenMerged.Find(key)->position, 100);
}

}  // namespace
