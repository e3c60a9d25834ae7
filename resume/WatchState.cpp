/*
 * Keeps the last stop of each recording in an ordered map, and works out from it where to resume
 * and how a row is marked. RecordStop and both merges change the map, then trim it to kMaxEntries.
 * Merged entries pass through Take, which compares times but does not check positions, so the
 * readers allow for odd ones.
 */
#include "resume/WatchState.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// Whether `a` is the newer of two entries of one key: the later stop; of
// equal times the watched one, then the one further on. Symmetric, so a
// merge gives the same whichever side it starts from.
[[nodiscard]] bool Newer(const TWatchEntry& a, const TWatchEntry& b) {
  return std::tuple(a.lastPlayed, a.watched, a.position) >
         std::tuple(b.lastPlayed, b.watched, b.position);
}

// 64 bits keep 10 * p from overflowing. With length 3000, position 2700 is not the end but 2701
// is; with length 180 or less, even 0 is.
[[nodiscard]] bool ReachesTheEnd(int32_t position, int32_t length) {
  const int64_t p = position;
  const int64_t l = length;
  return p >= l - TWatchState::kEndMargin || 10 * p > 9 * l;
}

}  // namespace

std::optional<TWatchEntry> TWatchState::Find(const TWatchKey& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<TWatchEntry> TWatchState::RecordStop(const TWatchKey& key, int32_t position,
                                                   int64_t now) {
  if (key.length <= 0) return std::nullopt;
  const int32_t p = std::clamp(position, 0, key.length);
  const auto [it, added] = entries_.try_emplace(key);
  TWatchEntry& entry = it->second;
  if (ReachesTheEnd(p, key.length)) {
    entry.watched = true;
    entry.position = 0;
  } else {
    entry.position = p;
  }
  if (added) {
    entry.lastPlayed = now;
  } else if (entry.lastPlayed < std::numeric_limits<int64_t>::max()) {
    // A clock set back still moves the entry on: with 100 kept, a stop at 90 is stored as 101. The
    // test before it keeps the + 1 from overflowing.
    entry.lastPlayed = std::max(now, entry.lastPlayed + 1);
  }
  const TWatchEntry kept = entry;
  // The map's own key is passed; its address holds while other entries are erased.
  Trim(kMaxEntries, &it->first);
  return kept;
}

std::optional<int32_t> TWatchState::ResumeFrom(const TWatchKey& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const int64_t p = it->second.position;
  // With length 1000, 819 resumes at 814 and 820 at the start. The lower bound keeps the result at
  // 55 or more.
  if (p >= kResumeFromAtLeast && p < int64_t{key.length} - kEndMargin) {
    return static_cast<int32_t>(p - kResumeBefore);
  }
  return std::nullopt;
}

TWatchRowState TWatchState::RowState(const TWatchKey& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  if (it->second.watched) return {TWatchMark::Watched, 1.0};
  if (it->second.position <= 0 || key.length <= 0) return {};
  const double fraction = static_cast<double>(it->second.position) / key.length;
  // A merged position may lie beyond the length, hence the cap.
  return {TWatchMark::Partly, std::min(fraction, 1.0)};
}

void TWatchState::Merge(const TWatchState& other) {
  if (&other == this) return;
  for (const auto& [key, entry] : other.entries_) Take(key, entry);
  Trim(kMaxEntries, nullptr);
}

void TWatchState::Merge(std::vector<std::pair<TWatchKey, TWatchEntry>> entries) {
  for (auto& [key, entry] : entries) Take(key, entry);
  Trim(kMaxEntries, nullptr);
}

void TWatchState::Take(const TWatchKey& key, const TWatchEntry& entry) {
  const auto [it, added] = entries_.try_emplace(key, entry);
  if (!added && Newer(entry, it->second)) it->second = entry;
}

void TWatchState::Trim(std::size_t count, const TWatchKey* keep) {
  if (entries_.size() <= count) return;
  std::vector<TEntries::iterator> candidates;
  candidates.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (keep == nullptr || it->first != *keep) candidates.push_back(it);
  }
  // With `keep` left out, there can be fewer candidates than entries to drop, as when count is 0.
  const std::size_t drop = std::min(entries_.size() - count, candidates.size());
  const auto older = [](TEntries::iterator a, TEntries::iterator b) {
    if (a->second.lastPlayed != b->second.lastPlayed) {
      return a->second.lastPlayed < b->second.lastPlayed;
    }
    // The key settles equal times, so the choice of what goes is fully determined.
    return a->first < b->first;
  };
  // Moves the `drop` oldest to the front without sorting the rest.
  std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(drop),
                   candidates.end(), older);
  // Erasing from a map leaves its other iterators valid, so the collected ones can go one by one.
  for (std::size_t i = 0; i < drop; ++i) entries_.erase(candidates[i]);
}
