#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which recording an entry belongs to. A file of the same name in another
// folder, on another server or of another length is another recording.
struct TWatchKey {
  std::string server;                // "host:port"
  std::vector<std::string> folders;  // the folders walked from the top, as their rows show them
  std::string name;                  // the file's row text
  int32_t length = 0;                // seconds

  friend auto operator<=>(const TWatchKey&, const TWatchKey&) = default;
};

// What is kept of a recording: where it was left, whether it was watched to
// the end, and when it was last stopped (a clock that only the order of its
// values matters of; the program gives seconds since the epoch).
struct TWatchEntry {
  int32_t position = 0;  // seconds from the start; 0 when none is kept
  bool watched = false;
  int64_t lastPlayed = 0;

  friend bool operator==(const TWatchEntry&, const TWatchEntry&) = default;
};

// How a recording's row shows its state.
enum class TWatchMark { None, Partly, Watched };
struct TWatchRowState {
  TWatchMark mark = TWatchMark::None;
  double fraction = 0.0;  // how far it was watched: 0 for None, 1 for Watched
};

// The kept entries of every recording played, and the rules over them (all
// times in seconds; a recording's length L is its key's). The rules at their
// edges:
// - A stop at position P (below 0 counts as 0, beyond L as L) marks the
//   recording watched when it is within 3 min of the end (P >= L - 180) or
//   past 90 % (10 P > 9 L, so exactly 90 % is not), and drops its kept
//   position. Otherwise P is kept. A watched mark stays: a later stop short
//   of the end keeps its position again, and the recording stays watched.
// - A pick resumes 5 s before a kept position P when P >= 60 and P < L - 180
//   (more than 3 min before the end); else it starts at 0.
// - A recording of length 0 or less has nothing kept: a stop changes nothing.
// - At most kMaxEntries are kept; beyond that the least recently played go
//   (of equal times, the smaller key).
class TWatchState {
 public:
  static constexpr std::size_t kMaxEntries = 10000;
  static constexpr int32_t kResumeFromAtLeast = 60;
  static constexpr int32_t kEndMargin = 180;
  static constexpr int32_t kResumeBefore = 5;

  using TEntries = std::map<TWatchKey, TWatchEntry>;

  [[nodiscard]] std::optional<TWatchEntry> Find(const TWatchKey& key) const;

  // Keeps where the recording was left when its player ended, at `now`.
  // An entry's time only goes forward, by at least 1 past its previous one,
  // so a stop always wins a merge against an earlier copy of its own entry.
  // The entry just recorded is never the one dropped for the bound. Returns
  // the entry as kept, or none for a recording of no length.
  std::optional<TWatchEntry> RecordStop(const TWatchKey& key, int32_t position, int64_t now);

  // Where a pick of the recording starts: none for the start (0).
  [[nodiscard]] std::optional<int32_t> ResumeFrom(const TWatchKey& key) const;

  [[nodiscard]] TWatchRowState RowState(const TWatchKey& key) const;

  // Takes each of `other`'s entries that is newer than this one's of its key
  // (a later lastPlayed; of equal times a watched one, then the larger
  // position), then keeps the bound. The same whichever side merges into
  // which, so two clients that merge each other's entries agree.
  void Merge(const TWatchState& other);
  // The same for entries read from elsewhere (a key twice: the newer wins).
  void Merge(std::vector<std::pair<TWatchKey, TWatchEntry>> entries);

  // Drops the least recently played beyond `count` entries.
  void KeepAtMost(std::size_t count) { Trim(count, nullptr); }

  [[nodiscard]] const TEntries& Entries() const { return entries_; }
  [[nodiscard]] std::size_t Size() const { return entries_.size(); }
  [[nodiscard]] bool Empty() const { return entries_.empty(); }

 private:
  void Take(const TWatchKey& key, const TWatchEntry& entry);
  // Drops the least recently played beyond `count`, never `keep`.
  void Trim(std::size_t count, const TWatchKey* keep);

  TEntries entries_;
};
